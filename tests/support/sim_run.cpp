#include "tests/support/sim_run.h"

#include "tests/support/safe.h"

#include <chrono>
#include <filesystem>
#include <thread>

std::vector<std::pair<std::string, std::string>> SimLog::Env(const std::string& Board) const {
    return {{"BOARDSIM", Board}, {"BOARDSIM_LOG", Log}};
}

std::string SimLog::Text() const {
    return std::filesystem::exists(Log) ? ReadFile(Log) : "";
}

std::vector<SimLog::Fields> SimLog::Lines(const std::string& Tag) const {
    return LogLines(Text(), Tag);
}

SimLog::Fields SimLog::Board(const std::string& Tag) const {
    return LogFields(Text(), Tag);
}

bool SimLog::WaitForData(const std::string& Data) const {
    for (int Try = 0; Try < 1000; ++Try) {
        if (Board()["data"] == Data) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

SimRun::SimRun(const std::string& Program, const std::vector<std::string>& Args,
               const std::string& Board, ProgramSetup Setup) {
    Setup.Args.insert(Setup.Args.end(), Args.begin(), Args.end());
    for (auto& Variable : Env(Board)) Setup.Env.push_back(std::move(Variable));
    Result = RunProgram(Program, Setup);
}

SimPtyRun::SimPtyRun(const std::string& Program, const std::string& Board,
                     const std::vector<std::string>& Args, const std::string& StdoutFile)
    : Run(Program, Env(Board), StdoutFile, Args) {}
