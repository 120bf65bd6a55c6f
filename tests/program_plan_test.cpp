// The plan of a programming, worked out from a part's read and an image
// alone, before any voltage: no board, no port. Each case is a part and an
// image small enough to count by eye; what it catches is named beside it.
#include "programmer/device/eprom_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace eprom {

void PrintTo(const ProgramPlan& Plan, std::ostream* Out) {
    *Out << "NotErased " << Plan.NotErased << " FirstNotErased " << Plan.FirstNotErased
         << " ToProgram " << Plan.ToProgram << " Differ " << Plan.Differ << " Beyond "
         << Plan.Beyond << " Constant " << Plan.Constant;
}

} // namespace eprom

namespace {

using Bytes = std::vector<std::uint8_t>;

// Size bytes of Fill, with a few bytes set: {address, byte}.
Bytes Made(std::size_t Size, std::uint8_t Fill,
           std::initializer_list<std::pair<std::size_t, std::uint8_t>> Set = {}) {
    Bytes Made(Size, Fill);
    for (const auto& [Address, Byte] : Set) Made.at(Address) = Byte;
    return Made;
}

struct PlanCase {
    const char* Name;
    Bytes Part;  // the read, by address
    Bytes Image; // the buffer from address 0
    eprom::ProgramPlan Plan;
};

void PrintTo(const PlanCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ProgramPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(ProgramPlanTable, CountsWhatTheReadAndTheImageSay) {
    const PlanCase& Case = GetParam();
    EXPECT_EQ(eprom::PlanProgramming(Case.Part, Case.Image), Case.Plan);
}

// Parts of 16 bytes unless said; an erased byte is FF.
const PlanCase PlanCases[] = {
    // Nothing in the way: every byte other than FF is to program and
    // differs.
    {"ErasedPart",
     Made(16, 0xFF),
     Made(16, 0xFF, {{0, 0x12}, {5, 0x00}, {15, 0xFE}}),
     {.ToProgram = 3, .Differ = 3}},
    // The lowest location that wants a 1 the part holds at 0 is named, not
    // the last: 0 here, with another at 7; a 0 the image wants where the
    // part holds 0 (9) is no obstacle.
    {"FirstNotErasedAtZero",
     Made(16, 0xFF, {{0, 0x0F}, {7, 0x00}, {9, 0x00}}),
     Made(16, 0xFF, {{0, 0x1F}, {7, 0x01}, {9, 0x00}}),
     {.NotErased = 2, .FirstNotErased = 0, .ToProgram = 3, .Differ = 2}},
    // At the top address, with a single 0 bit where the image leaves the
    // byte erased.
    {"FirstNotErasedAtTheTop",
     Made(16, 0xFF, {{15, 0xFE}}),
     Made(16, 0xFF),
     {.NotErased = 1, .FirstNotErased = 15, .Differ = 1}},
    // An image of all FF asks for no pulse, but a part already programmed
    // somewhere cannot take it.
    {"AllFFImageOverAProgrammedPart",
     Made(16, 0xFF, {{2, 0x00}, {3, 0x80}}),
     Made(16, 0xFF),
     {.NotErased = 2, .FirstNotErased = 2, .Differ = 2}},
    {"AllFFImageOverAnErasedPart", Made(16, 0xFF), Made(16, 0xFF), {}},
    // Bytes the part holds already still count among those to program (the
    // program verify skips them), but not among the differences; a byte
    // partly there (F0 for 00) differs and can still be taken.
    {"HalfProgrammedAlready",
     Made(16, 0xFF, {{0, 0x00}, {1, 0x11}, {2, 0x22}, {3, 0x33}, {4, 0xF0}}),
     Made(16, 0x5A, {{0, 0x00}, {1, 0x11}, {2, 0x22}, {3, 0x33}, {4, 0x00}}),
     {.ToProgram = 16, .Differ = 12}},
    {"PartHoldsTheImage",
     Made(16, 0xFF, {{3, 0x33}, {12, 0x00}}),
     Made(16, 0xFF, {{3, 0x33}, {12, 0x00}}),
     {.ToProgram = 2}},
    // One byte other than FF at every location: the constant byte, even
    // when the image is that byte throughout (nothing differs then) ...
    {"ConstantReadOfTheImagesOwnByte",
     Made(16, 0x00),
     Made(16, 0x00),
     {.ToProgram = 16, .Constant = 0x00}},
    // ... and when the image wants a 1 on the line that reads 0.
    {"ConstantReadWithABitTheImageWants",
     Made(16, 0xF7),
     Made(16, 0xF7, {{4, 0xFF}, {9, 0x08}}),
     {.NotErased = 2, .FirstNotErased = 4, .ToProgram = 15, .Differ = 2, .Constant = 0xF7}},
    // One location apart is no constant read.
    {"AlmostConstant",
     Made(16, 0xF7, {{15, 0xFF}}),
     Made(16, 0xF7),
     {.ToProgram = 16, .Differ = 1}},
    // An image shorter than the part wants FF beyond its end.
    {"ImageShorterThanThePart",
     Made(8, 0xFF, {{6, 0x00}}),
     Made(4, 0x00),
     {.NotErased = 1, .FirstNotErased = 6, .ToProgram = 4, .Differ = 5}},
    // The image beyond the part: its bytes other than FF counted apart, not
    // among those to program.
    {"ImageBeyondThePart",
     Made(8, 0xFF),
     Made(16, 0xFF, {{1, 0x01}, {8, 0x00}, {15, 0x7F}}),
     {.ToProgram = 1, .Differ = 1, .Beyond = 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramPlanTable, testing::ValuesIn(PlanCases),
                         [](const testing::TestParamInfo<PlanCase>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
