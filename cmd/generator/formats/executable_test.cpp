// The executable reader on hand-made executables of every format and CPU a
// launcher is built for, and on what is not an executable at all.

#include "cmd/generator/formats/executable.h"

#include <gtest/gtest.h>

#include "testsupport/executable_fixture.h"

namespace tarvane::testing {
namespace {

// Builds executables in memory with the fixture functions, wraps their bytes in StringBytes,
// passes them to readExecutable and compares the fields of the Executable that comes back. The
// tests share no state, and the table-driven ones build one file per row. Field checks are mostly
// EXPECT, so one wrong field does not hide the next; ASSERT guards the optional build information
// where the following lines dereference it.
TEST(ReadExecutable, FormatCpuAndBuildInformationOfEveryFormat) {
  struct Case {
    std::string format;
    // Goes into the fixture and is also the CPU expected back. The four mips names share one ELF
    // machine number, so only the class and byte order tell them apart: mips64le is the 64-bit,
    // little-endian one.
    std::string arch;
    Executable::Format want;
  } cases[] = {
      {"ELF", "386", Executable::Format::elf},        {"ELF", "amd64", Executable::Format::elf},
      {"ELF", "arm", Executable::Format::elf},        {"ELF", "arm64", Executable::Format::elf},
      {"ELF", "loong64", Executable::Format::elf},    {"ELF", "mips", Executable::Format::elf},
      {"ELF", "mipsle", Executable::Format::elf},     {"ELF", "mips64", Executable::Format::elf},
      {"ELF", "mips64le", Executable::Format::elf},   {"ELF", "ppc64", Executable::Format::elf},
      {"ELF", "ppc64le", Executable::Format::elf},    {"ELF", "riscv64", Executable::Format::elf},
      {"ELF", "s390x", Executable::Format::elf},      {"Mach-O", "amd64", Executable::Format::macho},
      {"Mach-O", "arm64", Executable::Format::macho}, {"PE", "386", Executable::Format::pe},
      {"PE", "amd64", Executable::Format::pe},        {"PE", "arm", Executable::Format::pe},
      {"PE", "arm64", Executable::Format::pe},
  };
  for (const Case& c : cases) {
    // The GOOS here names no real system: settings have to come back as they were written, without
    // being checked against the format or CPU.
    const BuildSettings settings = {{"CGO_ENABLED", "0"}, {"GOARCH", c.arch}, {"GOOS", "plan"}};
    const std::string bytes =
        fixtureExecutable({c.format, c.arch, fixtureModuleInfo("example.com/m", settings), c.format == "Mach-O"});
    const Executable executable = readExecutable(StringBytes(bytes));
    SCOPED_TRACE(c.format + " " + c.arch);
    EXPECT_EQ(executable.format, c.want);
    EXPECT_EQ(formatName(executable.format), c.format);
    EXPECT_EQ(executable.cpu, c.arch);
    EXPECT_EQ(executable.problem, "");
    // Ends the whole test, remaining rows included, since the lines below dereference the
    // optional.
    ASSERT_TRUE(executable.go.has_value());
    EXPECT_EQ(executable.go->goVersion, "go1.19.8");
    EXPECT_EQ(executable.go->path, "example.com/m");
    EXPECT_EQ(executable.go->module, "example.com/m");
    EXPECT_EQ(executable.go->settings, settings);
    EXPECT_EQ(executable.go->setting("GOARCH"), c.arch);
    // A setting that was never written is reported as absent, not as an empty string.
    EXPECT_EQ(executable.go->setting("GOAMD64"), std::nullopt);
  }
}

TEST(ReadExecutable, WhatIsNoProgramOrCarriesNoBuildInformation) {
  struct Case {
    const char* label;
    std::string bytes;
    Executable::Format format;
    std::string cpu;
    // False in every row, the recognised formats included: the ELF and PE fixtures are given no
    // build information, and a fat Mach-O is returned before any reader looks for it.
    bool go;
  } cases[] = {
      {"empty", "", Executable::Format::unknown, "", false},
      {"text", "launcher\n", Executable::Format::unknown, "", false},
      {"a truncated ELF header",
       "\x7f"
       "ELF\x02\x01\x01",
       Executable::Format::unknown, "", false},
      {"an MZ without PE", "MZ" + std::string(100, '\0'), Executable::Format::unknown, "", false},
      {"a fat Mach-O", std::string("\xca\xfe\xba\xbe", 4) + std::string(60, '\0'), Executable::Format::machoFat,
       "several CPUs", false},
      {"an ELF of another CPU", fixtureExecutable({"ELF", "amd64", std::nullopt, false}).replace(18, 1, "\x2b"),
       Executable::Format::elf, "ELF machine 0x2b (64-bit, little-endian)", false},
      {"an ELF without build information", fixtureExecutable({"ELF", "amd64", std::nullopt, false}),
       Executable::Format::elf, "amd64", false},
      {"a PE without build information", fixtureExecutable({"PE", "amd64", std::nullopt, false}),
       Executable::Format::pe, "amd64", false},
  };
  // The truncated ELF has 7 bytes, under the 16 that readExecutable asks for, so it stays unknown.
  // The MZ row has 102 bytes and does reach readPe, which must still answer unknown. In the
  // other-CPU row only byte 18, the low byte of the little-endian machine number, is replaced; the
  // high byte stays zero and the CPU text reads 0x2b.
  for (const Case& c : cases) {
    const Executable executable = readExecutable(StringBytes(c.bytes));
    EXPECT_EQ(executable.format, c.format) << c.label;
    EXPECT_EQ(executable.cpu, c.cpu) << c.label;
    EXPECT_EQ(executable.go.has_value(), c.go) << c.label;
  }
}

// Go before 1.18 wrote two pointers into the program's memory, which the
// program headers map onto the file.
TEST(ReadExecutable, ThePointerFormOfGoBefore118) {
  const BuildSettings none;
  FixtureExecutable old{"ELF", "amd64", fixtureModuleInfo("example.com/m", none), false};
  // Makes the fixture write the pointer form, with this version in place of its usual one.
  old.pointerFormVersion = "go1.17.13";
  const Executable executable = readExecutable(StringBytes(fixtureExecutable(old)));
  ASSERT_TRUE(executable.go.has_value());
  EXPECT_TRUE(executable.go->pointerForm);
  EXPECT_EQ(executable.go->goVersion, "go1.17.13");
  EXPECT_EQ(executable.go->path, "example.com/m");
  EXPECT_EQ(executable.go->settings, none);
  // The contrast: an ordinary fixture launcher carries the inline form, so the flag has to follow
  // the file's contents.
  EXPECT_FALSE(readExecutable(StringBytes(fixtureLauncher("linux/amd64", "example.com/m"))).go->pointerForm);
  // A pointer outside every segment: no build information.
  std::string unmapped = fixtureExecutable(old);
  // Byte 3 of the little-endian pointer at 0x210 holds bits 24 to 31, so the address becomes at
  // least 0x7f000000, which no program header maps.
  unmapped[0x200 + 16 + 3] = '\x7f';
  EXPECT_FALSE(readExecutable(StringBytes(unmapped)).go.has_value());
}

// A program linked against the system's dynamic loader names it in PT_INTERP
// and carries PT_DYNAMIC; a static one has neither.
TEST(ReadExecutable, TheInterpreterAndDynamicSectionOfAnElf) {
  // Program header fields lie at different offsets in 32-bit and 64-bit files and follow the
  // file's byte order: amd64 is 64-bit little-endian, 386 is 32-bit little-endian and s390x is
  // 64-bit big-endian.
  for (const std::string arch : {"amd64", "386", "s390x"}) {
    FixtureExecutable pie{"ELF", arch, fixtureModuleInfo("example.com/m", {}), false};
    // The same path serves all three CPUs because the reader returns it as stored, up to its NUL,
    // without matching it to the machine.
    pie.interpreter = "/lib/ld.so.1";
    const Executable linked = readExecutable(StringBytes(fixtureExecutable(pie)));
    EXPECT_EQ(linked.interpreter, "/lib/ld.so.1") << arch;
    EXPECT_TRUE(linked.dynamicSection) << arch;
    // The added program headers must not keep the build information from being found.
    EXPECT_TRUE(linked.go.has_value()) << arch;
    const Executable plain = readExecutable(StringBytes(fixtureLauncher("linux/" + arch, "example.com/m")));
    EXPECT_EQ(plain.interpreter, "") << arch;
    EXPECT_FALSE(plain.dynamicSection) << arch;
  }
}

// The oldest macOS a Mach-O declares in either load command Go's linkers
// have written, and the oldest Windows of a PE's subsystem version; the
// loader of each system holds a program to it. The launchers of the real Go
// toolchains: AfterTheBuildGoTest.EveryListedTargetPassesTheCheckAndDeclaresTheTablesSystems.
TEST(ReadExecutable, TheOldestSystemItDeclares) {
  struct Case {
    const char* format;
    const char* arch;
    std::uint32_t command;
    // Packed differently by format. Mach-O has the major number in the high 16 bits, then a byte
    // each for minor and patch: 0x000a0f07 is 10.15.7, and a zero patch is dropped, so 0x000a0d00
    // is 10.13. PE has 16 bits each for major and minor: 0x00060001 is 6.1. A zero minor is kept
    // in both, as in 13.0 and 10.0.
    std::uint32_t version;
    std::string want;
  } cases[] = {
      {"Mach-O", "amd64", 0x32, 0x000a0900, "10.9"},
      {"Mach-O", "arm64", 0x32, 0x000d0000, "13.0"},
      {"Mach-O", "amd64", 0x24, 0x000a0d00, "10.13"},
      {"Mach-O", "amd64", 0x32, 0x000a0f07, "10.15.7"},
      {"Mach-O", "arm64", 0, 0, ""},
      {"PE", "amd64", 0, 0x00060001, "6.1"},
      {"PE", "arm64", 0, 0x000a0000, "10.0"},
      {"PE", "386", 0, 0x000a0000, "10.0"},
      {"ELF", "amd64", 0, 0, ""},
  };
  for (const Case& c : cases) {
    // The arch is a plain C string here, so one side is made a std::string to compare the text and
    // not the pointers.
    FixtureExecutable executable{c.format, c.arch, fixtureModuleInfo("example.com/m", {}),
                                 c.arch == std::string("arm64")};
    executable.systemVersionCommand = c.command;
    executable.systemVersion = c.version;
    const Executable read = readExecutable(StringBytes(fixtureExecutable(executable)));
    EXPECT_EQ(read.systemVersion, c.want) << c.format << " " << c.arch << " " << c.want;
    // Declaring no system version is not an error: the rows that want an empty version still
    // expect no problem and readable build information.
    EXPECT_EQ(read.problem, "") << c.format << " " << c.arch;
    EXPECT_TRUE(read.go.has_value()) << c.format << " " << c.arch;
  }
}

}  // namespace
}  // namespace tarvane::testing
