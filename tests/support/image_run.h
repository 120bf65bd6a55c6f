// Image file operations run as an operator would use them: in a child
// process, with the typed lines on standard input and the console output
// captured, on an image buffer of the test's own that comes back afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using Image = std::vector<std::uint8_t>;

struct ImageRun {
    int Status = -1;
    std::string Output;
    Image Buffer; // the image buffer after Body
};

// Points EPROM at a copy of Start (TopAddress + 1 bytes), feeds Typed to
// standard input and runs Body.
ImageRun RunImageOps(const Image& Start, std::string_view Typed, const std::function<void()>& Body);

// The console texts of the loaders.
inline const std::string Prompt = "\nPlease Enter File Name ->";
std::string RecordSummary(int BytesRead, int OutOfRange); // after a text load
std::string RawSummary(int BytesRead);                    // after a raw load
// What a text load of a readable file shows: prompt, dots, summary.
std::string RecordLoadOutput(int BytesRead, int OutOfRange);
