// Reads a user.reg, loads it into the stand-in's tree and writes the tree
// back to standard output, so scripts can compare the bytes with cmp.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "registry/posix/user_reg_reader.h"
#include "registry/posix/user_reg_writer.h"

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
    hive::ParseUserReg(text.str(), tree);
  } catch (const hive::FormatError& error) {
    std::cerr << argv[1] << ":" << error.line << ": " << error.what << "\n";
    return 1;
  }
  const std::string out = hive::SerializeUserReg(tree);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
