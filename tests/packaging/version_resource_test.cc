// The shipped programs (dist\ beside this program) read back through the
// system's own version and resource functions, as Explorer and the loader
// read them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../e2e/harness.h"

namespace {

// One shipped executable: its base name, and the FileDescription text its version resource must
// carry exactly.
struct Program {
  const char* name;
  const char* description;
};

// Both tests loop over every entry, so a program added here must carry both a matching version
// resource and a manifest.
const Program kPrograms[] = {
    {"korvane-register", "Enters the Korvane add-in into the host's tool lists"},
    {"korvane-unregister", "Removes the Korvane add-in from the host's tool lists"},
    {"korvane-all-users", "Enters or removes the Korvane add-in for every user of the machine"},
};

// Resolves dist\<name>.exe relative to the folder of this test program, not the working directory.
std::string ShippedPath(const Program& program) {
  return e2e::BesideThisProgram(std::string("dist\\") + program.name + ".exe");
}

// Reads from the string table for language 0409 (US English) and code page 04b0 (Unicode); a
// resource that uses any other pair makes every field read as "(missing)".
std::string StringInfo(const std::vector<char>& block, const std::string& name) {
  char* text = nullptr;
  UINT length = 0;
  const std::string path = "\\StringFileInfo\\040904b0\\" + name;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) ||
      length == 0)
    return "(missing)";
  // The returned length counts the terminating NUL, so length - 1 drops it; the zero check above
  // keeps this from wrapping around.
  return std::string(text, length - 1);
}

TEST(VersionResource, NamesTheProgramAndTheProjectVersion) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string path = ShippedPath(program);
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource or could not be read; the second
    // out-parameter is not used.
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_NE(0u, size) << path << ": error " << GetLastError();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    EXPECT_EQ("Korvane", StringInfo(block, "ProductName"));
    EXPECT_EQ(program.description, StringInfo(block, "FileDescription"));
    EXPECT_EQ(KORVANE_VERSION, StringInfo(block, "FileVersion"));
    EXPECT_EQ(std::string(program.name) + ".exe", StringInfo(block, "OriginalFilename"));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // The fixed block packs four 16-bit parts into two DWORDs. Only the first three are joined for
    // comparison, so if KORVANE_VERSION were "5.0.2", the block would need 5 and 0 in the MS word
    // and 2 in the high half of the LS word.
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(KORVANE_VERSION, numbers);
    // The fourth part, which the version string omits, must be zero.
    EXPECT_EQ(0u, LOWORD(fixed->dwFileVersionLS));
  }
}

TEST(VersionResource, ManifestRunsAsInvokerOnWindows7To11) {
  const char* const wanted[] = {
      "level=\"asInvoker\"",
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string path = ShippedPath(program);
    // Mapping the file as a data file and image resource exposes its resources without running it
    // or resolving its imports.
    const HMODULE image = LoadLibraryExA(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, image) << path << ": error " << GetLastError();
    // The loader applies the manifest stored at CREATEPROCESS_MANIFEST_RESOURCE_ID of type
    // RT_MANIFEST when a process starts; a manifest stored under any other ID fails this test.
    const HRSRC found = FindResourceA(image, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    std::string manifest;
    if (found) {
      // The resource memory belongs to the mapped image, so it is copied into manifest before
      // FreeLibrary unmaps it.
      const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
      if (bytes) manifest.assign(bytes, SizeofResource(image, found));
    }
    FreeLibrary(image);
    ASSERT_FALSE(manifest.empty()) << "no manifest resource";
    // This is a plain substring search on the manifest text; each missing entry is reported on its
    // own.
    for (const char* text : wanted) EXPECT_NE(std::string::npos, manifest.find(text)) << text;
  }
}

}  // namespace
