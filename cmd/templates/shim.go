package main

import (
	"fmt"
	"io"
	"os"
	"os/exec"
	"runtime"
	"strings"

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
	err := cmd.Run()
	return err == nil
}

func (shim *Shim) Pull() error {
	cmd := shim.docker("pull", shim.Image)
	return cmd.Run()
}

func (shim *Shim) Load(file io.Reader) error {
	cmd := shim.docker("load")
	stdin, err := cmd.StdinPipe()
	if err != nil {
		return err
	}
	if err := cmd.Start(); err != nil {
		return err
	}
	if _, err := io.Copy(stdin, file); err != nil {
		return err
	}
	if err := stdin.Close(); err != nil {
		return err
	}
	return cmd.Wait()
}

func (shim *Shim) Exec(containerArgs []string) error {
	args := []string{"run", "--rm"}
	// Piped or redirected input has to reach the container, and the Docker
	// tool refuses a terminal ("-t") together with input that is not one.
	stdinIsData := false
	if info, err := os.Stdin.Stat(); err == nil {
		stdinIsData = info.Mode()&(os.ModeNamedPipe|os.ModeSocket) != 0 || info.Mode().IsRegular()
	}
	stdinIsTerminal := isatty.IsTerminal(os.Stdin.Fd())
	stdoutIsTerminal := isatty.IsTerminal(os.Stdout.Fd())
	switch {
	case stdinIsData:
		args = append(args, "-i")
	case stdinIsTerminal && stdoutIsTerminal:
		args = append(args, "-it")
	case stdoutIsTerminal:
		args = append(args, "-t")
	}
	for _, env := range shim.Env {
		args = append(args, "-e", env)
	}
	for _, volume := range shim.Volumes {
		args = append(args, "-v", volume)
	}
	if shim.Workdir != "" {
		wd, err := os.Getwd()
		if err != nil {
			return err
		}
		args = append(args, "-w", shim.Workdir)
		args = append(args, "-v", fmt.Sprintf("%s:%s", wd, shim.Workdir))
	}
	args = append(args, shim.Image)
	args = append(args, containerArgs...)

	cmd := shim.docker(args...)
	cmd.Stdin = os.Stdin
	cmd.Stdout = os.Stdout
	cmd.Stderr = os.Stderr

	fmt.Printf("Executing Docker command: docker %s\n", strings.Join(args, " "))
	return cmd.Run()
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
