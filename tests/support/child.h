// Runs a piece of code in a child process, for code that ends the process:
// its standard output and exit status come back to the test.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
    int Status = -1; // exit status, or 128 + signal
    std::string Output;
};

ChildResult RunInChild(const std::function<void()>& Body);
