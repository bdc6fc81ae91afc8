package main

import (
	"compress/gzip"
	"encoding/csv"
	"fmt"
	"io"
	"os"
	"os/exec"
	"os/signal"
	"path/filepath"
	"runtime"
	"strings"
	"sync"
	"syscall"
	"unicode/utf8"

	"github.com/mattn/go-isatty"
)

type Shim struct {
	Image   string
	Workdir string
	Env     []string
	Volumes []string
	Stdout  io.Writer
	Stderr  io.Writer
}

func (shim *Shim) Exists() bool {
	// Only an image counts: "docker inspect" would also answer for a
	// container or a volume of the same name.
	cmd := shim.docker("image", "inspect", shim.Image)
	cmd.Stdout = nil
	cmd.Stderr = nil
	err := runChild(cmd)
	return err == nil
}

func (shim *Shim) Pull() error {
	cmd := shim.docker("pull", shim.Image)
	return runChild(cmd)
}

// Load hands the carried archive to the Docker tool's "load". Docker's own
// tool gets it gzip-compressed, as it is carried: its engine may be on another
// machine. Any other tool gets the plain tar, which every engine reads:
// Podman 4 takes a compressed archive only in the OCI layout that Docker 25
// and later save, not in Docker's own format of Docker 20.10 and Podman.
// Podman's "load" first copies the archive into its temporary directory and
// leaves the copy there when it is interrupted: any tool but Docker's own
// gets a directory of the launcher's own as TMPDIR, removed after the load
// however it ended.
func (shim *Shim) Load(file io.Reader) error {
	cmd := shim.docker("load")
	if shim.dockersOwnTool() {
		return load(cmd, file)
	}
	plain, err := gzip.NewReader(file)
	if err != nil {
		return err
	}
	temporary, err := os.MkdirTemp(loadParent(), "launcher-load-")
	if err != nil {
		return err
	}
	cmd.Env = append(os.Environ(), "TMPDIR="+temporary)
	loaded := load(cmd, plain)
	if removed := os.RemoveAll(temporary); loaded == nil {
		return removed
	}
	return loaded
}

// Where Podman's "load" keeps its copy: TMPDIR, else /var/tmp, which holds
// large files where /tmp may be small (on Windows the system's temporary
// directory).
func loadParent() string {
	if parent := os.Getenv("TMPDIR"); parent != "" {
		return parent
	}
	if runtime.GOOS == "windows" {
		return os.TempDir()
	}
	return "/var/tmp"
}

func load(cmd *exec.Cmd, archive io.Reader) error {
	stdin, err := cmd.StdinPipe()
	if err != nil {
		return err
	}
	if err := startChild(cmd); err != nil {
		return err
	}
	_, copied := io.Copy(stdin, archive)
	closed := stdin.Close()
	// A tool that ends before it has read the archive (an engine that is
	// down) breaks the pipe: its own status and message say why, the
	// broken pipe does not.
	if err := waitChild(cmd); err != nil {
		return err
	}
	if copied != nil {
		return copied
	}
	return closed
}

// dockersOwnTool tells Docker's command-line tool, whose "--version" begins
// "Docker version", from the others that take its commands: Podman answers
// "podman version", also behind the "docker" of the podman-docker package.
// A tool that gives no answer counts as Docker's: its "load" says why.
func (shim *Shim) dockersOwnTool() bool {
	var version strings.Builder
	cmd := shim.docker("--version")
	cmd.Stdout = &version
	cmd.Stderr = nil
	if err := runChild(cmd); err != nil {
		return true
	}
	return strings.HasPrefix(version.String(), "Docker version ")
}

func (shim *Shim) Exec(containerArgs []string) error {
	args := []string{"run", "--rm"}
	// Piped, redirected or typed input has to reach the container, and the
	// Docker tool refuses a terminal ("-t") together with input that is not
	// one. The null device or a closed input gives nothing to pass on.
	stdinIsData := false
	if info, err := os.Stdin.Stat(); err == nil {
		stdinIsData = info.Mode()&(os.ModeNamedPipe|os.ModeSocket) != 0 || info.Mode().IsRegular()
	}
	stdinIsTerminal := isatty.IsTerminal(os.Stdin.Fd())
	stdoutIsTerminal := isatty.IsTerminal(os.Stdout.Fd())
	switch {
	case stdinIsTerminal && stdoutIsTerminal:
		args = append(args, "-it")
	case stdinIsData || stdinIsTerminal:
		args = append(args, "-i")
	case stdoutIsTerminal:
		args = append(args, "-t")
	}
	for _, env := range shim.Env {
		args = append(args, "-e", env)
	}
	for _, volume := range shim.Volumes {
		args = append(args, "-v", volume)
	}
	workdir, err := shim.WorkdirOptions()
	if err != nil {
		return err
	}
	args = append(args, workdir...)
	args = append(args, shim.Image)
	args = append(args, containerArgs...)

	cmd := shim.docker(args...)
	cmd.Stdin = os.Stdin
	cmd.Stdout = os.Stdout
	cmd.Stderr = os.Stderr

	fmt.Printf("Executing Docker command: docker %s\n", strings.Join(args, " "))
	// Under "-it" the Docker tool puts the terminal in raw mode: a typed
	// Ctrl-C is a byte for the container, never a signal.
	children.Lock()
	children.rawTerminal = stdinIsTerminal && stdoutIsTerminal
	children.Unlock()
	return runChild(cmd)
}

// WorkdirOptions gives the "docker run" options that mount the current
// directory at the working directory in the container. "-v DIR:WORKDIR" is
// split at every ":", so a directory whose path holds one is mounted with
// "--mount", whose value is a line of comma-separated values as Docker and
// Podman read it; their reader turns a carriage return before a line feed
// into a line feed, and would mount another directory or none. Docker takes
// only UTF-8 paths: for any other it would mount a new empty directory.
func (shim *Shim) WorkdirOptions() ([]string, error) {
	if shim.Workdir == "" {
		return nil, nil
	}
	wd, err := os.Getwd()
	if err != nil {
		return nil, err
	}
	if !utf8.ValidString(wd) {
		return nil, fmt.Errorf("the current directory %q cannot be mounted at %s: Docker takes only UTF-8 paths", wd, shim.Workdir)
	}
	options := []string{"-w", shim.Workdir}
	// A Windows path holds ":" only after its drive letter.
	if !strings.Contains(wd[len(filepath.VolumeName(wd)):], ":") {
		return append(options, "-v", wd+":"+shim.Workdir), nil
	}
	if strings.Contains(wd, "\r\n") {
		return nil, fmt.Errorf("the current directory %q cannot be mounted at %s: in a path holding \":\" Docker reads a carriage return before a line feed as a line feed", wd, shim.Workdir)
	}
	var line strings.Builder
	fields := csv.NewWriter(&line)
	if err := fields.Write([]string{"type=bind", "source=" + wd, "target=" + shim.Workdir}); err != nil {
		return nil, err
	}
	fields.Flush()
	return append(options, "--mount", strings.TrimSuffix(line.String(), "\n")), nil
}

func (shim *Shim) docker(args ...string) *exec.Cmd {
	command := "docker"
	if runtime.GOOS == "windows" {
		command = "docker.exe"
	}
	if docker := os.Getenv("DOCKER"); docker != "" {
		command = docker
	}
	cmd := exec.Command(command, args...)
	cmd.Stdout = shim.Stdout
	cmd.Stderr = shim.Stderr
	return cmd
}

// From the first Docker command on, a termination request (SIGTERM, SIGHUP,
// SIGQUIT, or an interrupt such as Ctrl-C) no longer ends the launcher at
// once: it goes to the Docker tool running at the time, which passes it on
// to the container as it does when it is signalled itself, and the launcher
// waits for the tool to end and starts no further command.
var children struct {
	sync.Mutex
	watching    sync.Once
	running     *os.Process
	rawTerminal bool
	request     os.Signal
}

func runChild(cmd *exec.Cmd) error {
	if err := startChild(cmd); err != nil {
		return err
	}
	return waitChild(cmd)
}

func startChild(cmd *exec.Cmd) error {
	children.watching.Do(watchRequests)
	children.Lock()
	defer children.Unlock()
	if children.request != nil {
		return fmt.Errorf("not started after signal: %v", children.request)
	}
	if err := cmd.Start(); err != nil {
		return err
	}
	children.running = cmd.Process
	return nil
}

func waitChild(cmd *exec.Cmd) error {
	err := cmd.Wait()
	children.Lock()
	children.running = nil
	children.Unlock()
	return err
}

func watchRequests() {
	requests := make(chan os.Signal, 3)
	for _, request := range []os.Signal{os.Interrupt, syscall.SIGTERM, syscall.SIGHUP, syscall.SIGQUIT} {
		// A request that the launcher was started to ignore (nohup, a
		// background job) stays ignored, by the Docker tool too.
		if !signal.Ignored(request) {
			signal.Notify(requests, request)
		}
	}
	go func() {
		for request := range requests {
			children.Lock()
			if children.request == nil {
				children.request = request
			}
			// A terminal in its usual mode sends Ctrl-C and Ctrl-\ to its
			// whole foreground process group, the Docker tool included:
			// passing them on as well would deliver them twice. In raw mode
			// it sends none, so one that comes was sent by another process.
			// A Windows console sends its events to the tool itself, and
			// Signal cannot pass them on there.
			typed := request == os.Interrupt || request == syscall.SIGQUIT
			if children.running != nil && (!typed || children.rawTerminal || !onTerminal()) {
				children.running.Signal(request)
			}
			children.Unlock()
		}
	}()
}

func onTerminal() bool {
	for _, stream := range []*os.File{os.Stdin, os.Stdout, os.Stderr} {
		if isatty.IsTerminal(stream.Fd()) {
			return true
		}
	}
	return false
}
