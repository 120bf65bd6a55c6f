// Scratch files for tests: a temporary directory that cleans up after itself,
// and whole-file reads and writes in byte mode.
#pragma once

#include <string>
#include <string_view>

// A fresh temporary directory, removed with everything in it at scope end.
// Path() is empty when it could not be made.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return Dir; }
    std::string operator/(std::string_view Name) const { return Dir + "/" + std::string(Name); }

  private:
    std::string Dir;
};

std::string ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, std::string_view Bytes);
