// datalogger-device: a simulated measuring device on a pseudo-terminal or a
// serial line, for trying and testing datalogger without the hardware.
#include <csignal>
#include <cstdio>
#include <memory>
#include <random>

#include "options.h"
#include "ptyline.h"
#include "sender.h"
#include "serialline.h"

namespace {

// A signal handler may write an object of this type without a data race. Sender gets a reference
// to it and polls it between steps, so the handler itself does no more than set it.
volatile std::sig_atomic_t g_stop = 0;

void RequestStop(int) { g_stop = 1; }

// Without SA_RESTART a signal cuts the device's sleeps and waits short.
void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::unique_ptr<OutputLine> OpenLine(const DeviceOptions& options) {
  if (options.devicePath.empty()) return std::make_unique<PtyLine>(options.baud);
  if (options.waitOpen) std::fprintf(stderr, "datalogger-device: --wait-open has no effect with --device\n");
  return std::make_unique<SerialLine>(options.devicePath, options.baud);
}

int Run(DeviceOptions options) {
  if (options.seed) {
    options.stream.seed = *options.seed;
  } else {
    // random_device yields 32 bits a draw, so two draws fill the 64-bit seed. The seed is printed
    // only with noise on, since without noise the stream never draws from its generator.
    options.stream.seed = (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
    if (options.stream.noiseProbability > 0.0)
      std::fprintf(stderr, "datalogger-device: noise seed %llu\n", (unsigned long long)options.stream.seed);
  }
  // Installed before the line is opened, so that a signal during the setup sets the flag, and
  // Sender's loops then end at their first check, instead of killing the process.
  InstallStopHandlers();
  std::unique_ptr<OutputLine> line = OpenLine(options);
  std::unique_ptr<Recorder> recorder;
  // Opened before the path is printed: a file that cannot be created ends the run before a
  // listener is told where to connect.
  if (!options.outPath.empty()) recorder = std::make_unique<Recorder>(options.outPath);

  std::printf("%s\n", line->Path().c_str());
  // Standard output into a pipe is fully buffered; without the flush a script waiting for the path
  // would not see it while the device runs.
  std::fflush(stdout);

  DeviceStream stream(options.stream);
  SendSettings send{options.stream.byteRate, options.burst, options.waitOpen, options.dropWhenFull, options.byteLimit};
  uint64_t sent = Sender(*line, stream, send, recorder.get(), g_stop).Run();
  std::fprintf(stderr, "datalogger-device: %llu bytes sent\n", (unsigned long long)sent);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  DeviceOptions options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "datalogger-device: %s\nTry 'datalogger-device --help'.\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  // LineError and the recorder's errors both derive from std::runtime_error, so one handler covers
  // them.
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "datalogger-device: %s\n", e.what());
    return 1;
  }
}
