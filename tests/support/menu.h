// dozid's menu driven on a pseudo-terminal, as an operator works it.
#pragma once

#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <string>

inline const std::string MenuPrompt = "Enter Option (0-9,E) ->";

// One step of the menu: Keys, then Line typed at the file name prompt
// (unless Line is empty); waits for Result, answers it with a key and waits
// for the menu again.
::testing::AssertionResult MenuStep(PtyProgram& Dozid, const std::string& Keys,
                                    const std::string& Line, const std::string& Result);
