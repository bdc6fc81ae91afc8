// Launchers on the real Docker Engine: built by the real tarvane (real make,
// the real Go toolchain) for an image of the private engine, and run through
// the plain `docker` command, as on a user's machine. The engine and its
// registry come from scripts/docker-env.sh (testsupport/docker_env.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/docker_env.h"
#include "testsupport/go_env.h"
#include "testsupport/launchers.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane::testing {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class DockerLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dockerEngineInstalled()) MISSING_REAL_PART("the Docker Engine is not installed (docker.io, docker-registry)");
  }

  static RunResult docker(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"docker"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.environment = dockerEnvironment();
    return runProgram(argv, options);
  }

  static bool imageExists(const std::string& image) { return docker({"image", "inspect", image}).status == 0; }

  // The test image under a name of one test's own, as an image of its own:
  // removing or loading that name shares no image with tests that tag the
  // test image meanwhile.
  static void makeImage(const std::string& name) { importTestImage("docker", name, dockerEnvironment()); }

  // Starts a launcher in the test's working directory, driving the private
  // engine through the plain `docker`; `options.environment` is added.
  RunResult launch(const Launcher& launcher, const std::vector<std::string>& args, RunOptions options = {}) {
    std::vector<std::string> argv = {launcher.path};
    argv.insert(argv.end(), args.begin(), args.end());
    Environment environment = dockerEnvironment();
    for (const auto& [variable, value] : options.environment) environment[variable] = value;
    options.environment = environment;
    options.directory = work_.path();
    return runProgram(argv, options);
  }

  // An embedding launcher of the test image under a name of one test's own,
  // saved by the recipe with the plain `docker` (DOCKER is removed).
  Launcher embeddingLauncher(const std::string& image, const std::string& name) const {
    makeImage(image);
    return buildEmbedding(image, name, dockerEnvironment());
  }
  // The same build of an image as it stands in the engine, with the scratch
  // directory in `tmp`, so the test can see that nothing is left in it.
  Launcher buildEmbedding(const std::string& image, const std::string& name, const TempDir& tmp) const {
    Environment environment = dockerEnvironment();
    environment["TMPDIR"] = tmp.path();
    return buildEmbedding(image, name, environment);
  }
  Launcher buildEmbedding(const std::string& image, const std::string& name, const Environment& environment) const {
    return buildLauncher(work_ / "dist", name, "linux/amd64", {"--image", image, "--embed"}, environment);
  }

  // A launcher started as a Child in the test's working directory against the
  // private engine: one that keeps waiting, or a Docker tool left behind with
  // the output open, fails the test in two minutes.
  RunOptions childOptions(bool onTerminal) const {
    RunOptions options;
    options.directory = work_.path();
    options.environment = dockerEnvironment();
    if (onTerminal) options.in = options.out = options.err = Stream::terminal();
    options.timeoutSeconds = 120;
    return options;
  }

  TempDir work_{"docker-test"};
};

// The tests that build with each Go toolchain of the tests.
class DockerLauncherGoTest : public DockerLauncherTest, public ::testing::WithParamInterface<GoToolchain> {
 protected:
  void SetUp() override {
    DockerLauncherTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    const auto go = goToolchainEnvironment(GetParam());
    if (!go) MISSING_REAL_PART(missingGoToolchain());
    go_ = *go;
  }
  // The engine's environment with the toolchain's.
  Environment environment() const {
    Environment all = dockerEnvironment();
    for (const auto& [name, value] : go_) all[name] = value;
    return all;
  }

  Environment go_;
};
INSTANTIATE_TEST_SUITE_P(MachineGo, DockerLauncherGoTest, ::testing::Values(GoToolchain::machine));
INSTANTIATE_TEST_SUITE_P(NewestGo, DockerLauncherGoTest, ::testing::Values(GoToolchain::newest));

TEST_P(DockerLauncherGoTest, EmbeddingLauncherLoadsItsOwnArchiveAndRunsTheContainer) {
  const std::string image = "localhost/tarvane-docker-embedded-" + std::to_string(static_cast<int>(GetParam())) + ":1";
  makeImage(image);
  Launcher launcher = buildEmbedding(image, "hello", environment());
  ASSERT_BUILT(launcher);
  RunResult removed = docker({"rmi", image});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_FALSE(imageExists(image));

  // /bin/sh is busybox and PATH is /bin only inside the image.
  RunResult result = launch(launcher, {"sh", "-c", "readlink /bin/sh; echo \"$PATH\""});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Starting container execution...\n"
            "Checking if image exists locally...\n"
            "Image not found locally, pulling...\n"
            "Loaded image: " +
                image +
                "\n"
                "Executing container with arguments: [sh -c readlink /bin/sh; echo \"$PATH\"]\n"
                "Executing Docker command: docker run --rm " +
                image +
                " sh -c readlink /bin/sh; echo \"$PATH\"\n"
                "busybox\n"
                "/bin\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(imageExists(image));
}

TEST_F(DockerLauncherTest, PullingLauncherPullsAMissingImageFromTheRegistryOnce) {
  const std::string image = registryAddress() + "/tarvane-docker-pulled:1";
  makeImage(image);
  RunResult pushed = docker({"push", image});
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  RunResult removed = docker({"rmi", image});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_FALSE(imageExists(image));
  Launcher launcher = buildLauncher(work_ / "dist", "pulled", "linux/amd64", {"--image", image}, dockerEnvironment());
  ASSERT_BUILT(launcher);

  RunResult first = launch(launcher, {"echo", "first"});

  EXPECT_EQ(first.status, 0) << first.err;
  // docker pull's own report goes to the launcher's standard output.
  EXPECT_THAT(first.out, StartsWith(std::string(kStartLines) + "Image not found locally, pulling...\n"));
  EXPECT_THAT(first.out, HasSubstr("Status: Downloaded newer image for " + image + "\n"));
  EXPECT_THAT(first.out, EndsWith("Executing container with arguments: [echo first]\n"
                                  "Executing Docker command: docker run --rm " +
                                  image + " echo first\nfirst\n"));
  EXPECT_TRUE(imageExists(image));

  RunResult second = launch(launcher, {"echo", "second"});

  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, std::string(kStartLines) +
                            "Executing container with arguments: [echo second]\n"
                            "Executing Docker command: docker run --rm " +
                            image + " echo second\nsecond\n");
  EXPECT_EQ(second.err, "");
}

// One launcher with -e, -v and -w, its image present, started the ways a
// user's shell starts it: what the container sees, and what comes back.
TEST_F(DockerLauncherTest, ContainerSeesTheLaunchersOptionsStreamsAndTerminal) {
  const std::string image = "localhost/tarvane-docker-options:1";
  makeImage(image);
  TempDir volume("docker-volume");
  writeFile(volume / "in-volume.txt", "from the volume\n");
  writeFile(work_ / "in-workdir.txt", "from the working directory\n");
  writeFile(work_ / "input.txt", "2 from a file\n1 from a file\n");
  Launcher launcher = buildLauncher(
      work_ / "dist", "options", "linux/amd64",
      {"--image", image, "-e", "GREETING", "-e", "MODE=set", "-v", volume.path() + ":/mnt", "-w", "/work"},
      dockerEnvironment());
  ASSERT_BUILT(launcher);

  const std::string terminals = "[ -t 0 ] && echo input is a terminal; [ -t 1 ] && echo output is a terminal; true";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Stream in = Stream::null();
    Stream out = Stream::pipe();
    std::optional<std::string> input = std::nullopt;
    int status = 0;
    std::string container;  // the container's output, after the launcher's lines
    std::string err = "";
  };
  const std::vector<Case> cases = {
      {.what = "environment, volume and working directory",
       .args = {"sh", "-c", "echo \"$GREETING $MODE\"; pwd; cat /mnt/in-volume.txt in-workdir.txt"},
       .container = "hello set\n/work\nfrom the volume\nfrom the working directory\n"},
      {.what = "piped input",
       .args = {"sort"},
       .input = "b from a pipe\na from a pipe\n",
       .container = "a from a pipe\nb from a pipe\n"},
      {.what = "input from a file",
       .args = {"sort"},
       .in = Stream::file(work_ / "input.txt"),
       .container = "1 from a file\n2 from a file\n"},
      {.what = "input and output on a terminal",
       .args = {"sh", "-c", "tty; " + terminals},
       .in = Stream::terminal(),
       .out = Stream::terminal(),
       .container = "/dev/pts/0\ninput is a terminal\noutput is a terminal\n"},
      {.what = "output on a terminal",
       .args = {"sh", "-c", terminals},
       .out = Stream::terminal(),
       .container = "input is a terminal\noutput is a terminal\n"},
      {.what = "neither on a terminal", .args = {"sh", "-c", terminals}, .container = ""},
      {.what = "container ends with 3",
       .args = {"sh", "-c", "echo said >&2; exit 3"},
       .status = 1,
       .container = "",
       .err = "said\nError: exit status 3\n"},
      // Typed on a terminal while the output goes elsewhere: the launcher
      // gives "-i" and the container reads what is typed, up to Ctrl-D.
      {.what = "typed input, output to a pipe",
       .args = {"tr", "a-z", "A-Z"},
       .in = Stream::terminal(),
       .input = "typed\n\x04",
       .container = "TYPED\n"},
      {.what = "container ends with 4 on a terminal",
       .args = {"sh", "-c", "exit 4"},
       .in = Stream::terminal(),
       .out = Stream::terminal(),
       .status = 1,
       .container = "",
       .err = "Error: exit status 4\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.environment = {{"GREETING", "hello"}};
    options.in = c.in;
    options.out = c.out;
    options.input = c.input;
    RunResult result = launch(launcher, c.args, options);

    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.out << result.terminal << result.err;
    std::string shown = c.out.kind == Stream::Kind::Terminal ? result.terminal : result.out;
    std::erase(shown, '\r');
    EXPECT_THAT(shown, StartsWith(kStartLines)) << c.what;
    EXPECT_EQ(containerOutput(shown), c.container) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
  }
}

// A socket that nothing listens on any more: the engine is down.
std::string deadSocket(const TempDir& directory) {
  const std::string path = directory / "docker.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  close(fd);
  if (bound != 0) throw std::runtime_error("bind " + path + ": " + std::strerror(error));
  return path;
}

TEST_F(DockerLauncherTest, EngineThatIsDownFailsBothVariants) {
  const std::string image = "localhost/tarvane-docker-down:1";
  makeImage(image);
  Launcher pulling = buildLauncher(work_ / "dist", "pulling", "linux/amd64", {"--image", image}, dockerEnvironment());
  Launcher embedding = buildEmbedding(image, "embedding", dockerEnvironment());
  TempDir down("docker-down");
  const std::string socket = deadSocket(down);
  struct Case {
    const char* what;
    const Launcher& launcher;
    std::string error;  // the start of the launcher's own line
  };
  // The client ends before it has read the archive, which is larger than a
  // pipe holds: the launcher's write breaks, and the tool's own status and
  // message say why.
  const std::vector<Case> cases = {
      {"pulling", pulling, "Error: failed to pull image: exit status 1"},
      {"embedding", embedding, "Error: failed to load image: exit status 1"},
  };
  for (const Case& c : cases) {
    ASSERT_BUILT(c.launcher);
    RunOptions options;
    options.environment = {{"DOCKER_HOST", "unix://" + socket}};
    RunResult result = launch(c.launcher, {"true"}, options);

    EXPECT_EQ(result.status, 1) << c.what << "\n" << result.err;
    // The image check fails too, and nothing is run.
    EXPECT_EQ(result.out, std::string(kStartLines) + "Image not found locally, pulling...\n") << c.what;
    EXPECT_THAT(result.err, HasSubstr("Cannot connect to the Docker daemon at unix://" + socket)) << c.what;
    EXPECT_EQ(lastLine(result.err), c.error) << c.what;
    EXPECT_THAT(result.err, Not(HasSubstr("broken pipe"))) << c.what;
  }
}

// The current directory reaches the working directory whole, also when its
// path holds a ":" (which "-v" would split), a "," (which "--mount" reads
// as a separator unless quoted), or a lone carriage return or line feed
// (which a quoted field of "--mount" keeps; a carriage return before a line
// feed there is refused by the launcher, LauncherTest).
TEST_F(DockerLauncherTest, TheCurrentDirectoryIsMountedWholeWhateverItsPathHolds) {
  const std::string image = "localhost/tarvane-docker-workdir:1";
  makeImage(image);
  Launcher launcher =
      buildLauncher(work_ / "dist", "workdir", "linux/amd64", {"--image", image, "-w", "/work"}, dockerEnvironment());
  ASSERT_BUILT(launcher);
  for (const std::string name : {"plain", "a:b", "a:b,c", "a:\"b\",c=d", "a:b\rc", "a:b\nc", "a:b\n\rc", "b\r\nc"}) {
    const std::string directory = work_ / name;
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0) << directory;
    writeFile(directory + "/here.txt", "in " + name + "\n");
    RunOptions options;
    options.environment = dockerEnvironment();
    options.directory = directory;
    RunResult result = runProgram({launcher.path, "sh", "-c", "pwd; cat here.txt"}, options);

    EXPECT_EQ(result.status, 0) << name << "\n" << result.err;
    // The docker run line, which shows the path, may hold a line end itself.
    EXPECT_THAT(result.out, EndsWith(" sh -c pwd; cat here.txt\n/work\nin " + name + "\n")) << name;
    EXPECT_EQ(result.err, "") << name;
  }
}

// A failed save is RenderedProjectBuild.ImageSaveIsCompressedAndAFailedSaveStopsTheBuild,
// with `false` for the tool; here what no stand-in shows: the plain `docker`
// of the recipe, run against the real engine, fails for an image it lacks.
TEST_F(DockerLauncherTest, EmbeddingAnImageTheEngineLacksStopsTheBuildAndLeavesNothing) {
  const std::string image = "localhost/tarvane-docker-missing:1";
  ASSERT_FALSE(imageExists(image));
  TempDir tmp("docker-tmp");
  Launcher launcher = buildEmbedding(image, "missing", tmp);

  // make ends with 2 when a line of the recipe fails: here the save.
  EXPECT_EQ(launcher.build.status, 2) << launcher.build.err;
  EXPECT_THAT(launcher.build.out, HasSubstr("\"docker\" save " + image + " > image.tar\n"));
  EXPECT_THAT(launcher.build.err, HasSubstr("image.tar.gz] Error 1\n"));
  EXPECT_EQ(lastLine(launcher.build.err), "exit status 2");
  EXPECT_FALSE(pathExists(launcher.path));
  EXPECT_TRUE(listDirectory(work_ / "dist").empty());
  // The scratch directory and everything Go made in it are gone.
  EXPECT_TRUE(listDirectory(tmp.path()).empty()) << tmp.path();
}

// An engine may hold a volume or a container under the image's name, and
// "docker inspect" answers for those too: the image check asks about images
// only, so the embedding launcher still loads its own archive.
TEST_F(DockerLauncherTest, AVolumeOrContainerNamedLikeTheImageIsNoImage) {
  // The names of volumes and containers hold no "/" or ":": the image goes
  // by a short name.
  const std::string image = "tarvane-docker-shadowed";
  Launcher launcher = embeddingLauncher(image, "shadowed");
  ASSERT_BUILT(launcher);
  struct Case {
    const char* what;
    std::vector<std::string> make, remove;
  };
  const Case cases[] = {
      {"volume", {"volume", "create", image}, {"volume", "rm", "--force", image}},
      {"container", {"create", "--name", image, kTestImage, "true"}, {"rm", "--force", image}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)docker(c.remove);  // left by an earlier run that was stopped
    (void)docker({"rmi", image});
    ASSERT_FALSE(imageExists(image));
    RunResult made = docker(c.make);
    ASSERT_EQ(made.status, 0) << made.err;

    RunResult result = launch(launcher, {"echo", "from the loaded image"});
    RunResult removed = docker(c.remove);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Image not found locally, pulling...\nLoaded image: " + image + ":latest\n"));
    EXPECT_THAT(result.out, EndsWith("\nfrom the loaded image\n"));
    EXPECT_EQ(removed.status, 0) << removed.err;
  }
}

// The same image and options give the same launchers, byte for byte: two
// runs into two output directories, and so from two scratch directories, for
// the four default targets, embedding the image and pulling it. The second
// run's scratch directory lies inside a Git working tree, whose state must
// not reach the launchers either.
TEST_P(DockerLauncherGoTest, TwoRunsGiveByteIdenticalLaunchers) {
  const std::string image =
      "localhost/tarvane-docker-reproduced-" + std::to_string(static_cast<int>(GetParam())) + ":1";
  makeImage(image);
  TempDir repository("reproduced-repository");
  for (std::vector<std::string> git : {std::vector<std::string>{"init", "--quiet"},
                                       {"-c", "user.name=t", "-c", "user.email=t@example.org", "commit", "--quiet",
                                        "--allow-empty", "--message", "empty"}}) {
    git.insert(git.begin(), {"git", "-C", repository.path()});
    RunResult made = runProgram(git);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string temporary = repository / "tmp";
  ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
  const std::vector<std::string> names = {"same-darwin-amd64", "same-darwin-arm64", "same-linux-amd64",
                                          "same-windows-amd64.exe"};
  for (bool embed : {false, true}) {
    SCOPED_TRACE(embed ? "embedding" : "pulling");
    TempDir first("reproduced"), second("reproduced");
    for (const TempDir* output : {&first, &second}) {
      std::vector<std::string> argv = {tarvaneBinary(), "--name", "same", "--image", image, "--output", output->path()};
      if (embed) argv.push_back("--embed");
      RunOptions options;
      options.environment = goOfflineEnvironment();
      for (const auto& [variable, value] : environment()) options.environment[variable] = value;
      if (output == &second) options.environment["TMPDIR"] = temporary;
      RunResult run = runProgram(argv, options);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      ASSERT_EQ(listDirectory(output->path()), names);
    }
    for (const std::string& name : names) {
      const std::string one = readFile(first / name), two = readFile(second / name);
      auto differ = std::mismatch(one.begin(), one.end(), two.begin(), two.end());
      EXPECT_TRUE(one == two) << name << ": " << one.size() << " and " << two.size()
                              << " bytes, the first difference at " << (differ.first - one.begin());
    }
  }
}

// SIGTERM sent to the launcher alone while "docker run" runs: the launcher
// passes it to the Docker tool, which passes it to the container; the
// container's own answer decides the status, and the launcher returns only
// when the tool has ended, which with --rm is after the container is gone.
TEST_F(DockerLauncherTest, ATerminationRequestReachesTheContainerAndNothingIsLeft) {
  Launcher launcher = buildLauncher(work_ / "dist", "stopped", "linux/amd64", {"--image", kTestImage, "-w", "/work"},
                                    dockerEnvironment());
  ASSERT_BUILT(launcher);
  RunOptions options = childOptions(false);
  // The container names itself (its host name is its short id) in the
  // working directory, mounted from the test's, once it answers TERM.
  Child running({launcher.path, "sh", "-c",
                 "trap 'echo terminated; exit 7' TERM; hostname >started.new; mv started.new started; "
                 "sleep 1000 & wait"},
                options);
  ASSERT_TRUE(waitForPath(work_ / "started")) << "the container did not start";
  const std::string container = lines(readFile(work_ / "started")).at(0);
  running.signal(SIGTERM);
  RunResult result = running.wait();

  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_THAT(result.out, EndsWith("\nterminated\n"));
  EXPECT_EQ(result.err, "Error: exit status 7\n");
  RunResult listed = docker({"ps", "--all", "--quiet", "--filter", "id=" + container});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "") << "the container is left: " << container;
  if (!listed.out.empty()) (void)docker({"rm", "--force", container});
}

// On a terminal that is the launcher's input and output the container runs
// with "-it": Docker puts the terminal in raw mode, so a typed Ctrl-C is a
// byte that the container's own terminal turns into its SIGINT, and a SIGINT
// sent to the launcher by another process is passed on by the launcher.
TEST_F(DockerLauncherTest, AnInterruptTypedOrSentReachesTheContainerOnATerminal) {
  Launcher launcher =
      buildLauncher(work_ / "dist", "interrupted", "linux/amd64", {"--image", kTestImage}, dockerEnvironment());
  ASSERT_BUILT(launcher);
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "sent");
    Child running({launcher.path, "sh", "-c", "trap 'echo interrupted; exit 5' INT; echo re''ady; sleep 1000 & wait"},
                  childOptions(true));
    // Not the command line's own "re''ady": the container's.
    ASSERT_TRUE(running.waitForTerminal("ready\r\n")) << "the container did not start";
    if (typed) {
      running.typeOnTerminal("\x03");
    } else {
      running.signal(SIGINT);
    }
    RunResult result = running.wait();
    EXPECT_EQ(result.status, 1) << result.terminal;
    EXPECT_THAT(result.terminal, HasSubstr("interrupted\r\n"));
    EXPECT_THAT(result.terminal, HasSubstr("Error: exit status 5"));
  }
}

// Ctrl-Z on a terminal in its usual mode (here under "-t": the input is the
// null device) stops the launcher, while the Docker tool catches it and runs
// on, and so does the container, whose output still reaches the terminal;
// fg continues the launcher, which then goes by the tool's status. Under
// "-it" the terminal is raw, and Ctrl-Z a byte for the container.
TEST_F(DockerLauncherTest, CtrlZStopsTheLauncherWhileTheDockerToolAndTheContainerRunOn) {
  Launcher launcher = buildLauncher(work_ / "dist", "suspended", "linux/amd64", {"--image", kTestImage, "-w", "/work"},
                                    dockerEnvironment());
  ASSERT_BUILT(launcher);
  Child shell({"bash", "-c",
               "set -m\n"
               "\"$@\" </dev/null\n"
               "echo \"stopped: $?\"\n"
               "read -r line\n"
               "fg\n"
               "echo \"ended: $?\"\n",
               "bash", launcher.path, "sh", "-c",
               "echo re''ady; while [ ! -e go-on ]; do sleep 0.1; done; echo went on; exit 3"},
              childOptions(true));
  // Not the command line's own "re''ady": the container's.
  ASSERT_TRUE(shell.waitForTerminal("ready\r")) << "the container did not start";
  shell.typeOnTerminal("\x1a");  // VSUSP of a new terminal
  ASSERT_TRUE(shell.waitForTerminal("stopped: 148")) << "the launcher did not stop";
  writeFile(work_ / "go-on", "");
  ASSERT_TRUE(shell.waitForTerminal("went on\r")) << "the container stopped with the launcher";
  shell.typeOnTerminal("\n");
  RunResult result = shell.wait();

  EXPECT_THAT(result.terminal, HasSubstr("Error: exit status 3"));
  EXPECT_THAT(result.terminal, HasSubstr("ended: 1"));
}

// docker save of a bare repository saves every tag of it, while the launcher
// looks for the one Docker completes the name with: the build saves that one,
// and fails, naming it, when there is none.
TEST_F(DockerLauncherTest, EmbeddingABareRepositorySavesItsLatestTag) {
  const std::string repository = "localhost/tarvane-docker-bare";
  (void)docker({"image", "rm", repository + ":latest"});  // left by an earlier run's launcher
  makeImage(repository + ":1");
  TempDir tmp("docker-tmp");
  Launcher missing = buildEmbedding(repository, "bare", tmp);
  EXPECT_EQ(missing.build.status, 2) << missing.build.err;
  EXPECT_THAT(missing.build.out, HasSubstr("\"docker\" save " + repository + ":latest > image.tar\n"));
  EXPECT_THAT(missing.build.err, HasSubstr("reference does not exist\n"));
  EXPECT_FALSE(pathExists(missing.path));
  EXPECT_TRUE(listDirectory(tmp.path()).empty()) << tmp.path();

  makeImage(repository + ":latest");
  Launcher launcher = buildEmbedding(repository, "bare", tmp);
  ASSERT_BUILT(launcher);
  ASSERT_EQ(docker({"image", "rm", repository + ":1", repository + ":latest"}).status, 0);
  RunResult result = launch(launcher, {"echo", "from the archive"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(containerOutput(result.out), "from the archive\n");
  EXPECT_THAT(result.out, Not(HasSubstr("Pulling"))) << "the launcher went to the registry";
  (void)docker({"image", "rm", repository + ":latest"});
}

}  // namespace
}  // namespace tarvane::testing
