#include "tests/support/menu.h"

::testing::AssertionResult MenuStep(PtyProgram& Dozid, const std::string& Keys,
                                    const std::string& Line, const std::string& Result) {
    const std::size_t Mark = Dozid.Output().size();
    Dozid.Send(Keys);
    if (!Line.empty()) {
        if (!Dozid.WaitFor("Please Enter File Name ->", 10000, Mark)) {
            return ::testing::AssertionFailure() << Keys << ": no file name prompt";
        }
        if (!Dozid.SendLine(Line)) return ::testing::AssertionFailure() << Keys << ": " << Line;
    }
    if (!Dozid.WaitFor(Result, 60000, Mark)) {
        return ::testing::AssertionFailure()
               << Keys << ": no \"" << Result << "\" in " << Dozid.Output().substr(Mark);
    }
    const std::size_t Done = Dozid.Output().find(Result, Mark);
    Dozid.Send("k");
    if (!Dozid.WaitFor(MenuPrompt, 10000, Done)) {
        return ::testing::AssertionFailure() << Keys << ": no menu after \"" << Result << "\"";
    }
    return ::testing::AssertionSuccess();
}
