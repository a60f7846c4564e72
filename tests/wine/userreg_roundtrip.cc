// Reads a user.reg, loads it into the stand-in's tree and writes the tree
// back to standard output, so scripts can compare the bytes with cmp.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "user_reg/reader.h"
#include "user_reg/writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: userreg_roundtrip <user.reg>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  hive::Hive tree;
  try {
    user_reg::ParseUserReg(text.str(), tree);
  } catch (const user_reg::FormatError& error) {
    std::cerr << argv[1] << ":" << error.line << ": " << error.what << "\n";
    return 1;
  }
  const std::string out = user_reg::SerializeUserReg(tree);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
