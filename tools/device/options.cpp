/*
 * Turns the command line into one DeviceOptions. ParseOptions walks the arguments and looks each
 * name up in two tables, first the flags and then the options with a value; the entry found stores
 * its setting through a small lambda. Number checks sit in shared helpers that throw UsageError
 * with the option's name in the text, so the first bad argument ends the parse. The byte rate is
 * derived from the baud rate only after the last argument.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

namespace {

// The whole text must be consumed: "50Hz" leaves end at the H and is refused. strtod also reads
// "inf" and "nan", which isfinite turns away. errno is cleared first because strtod sets it on a
// range error but never resets it.
double ParseNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw UsageError(option + ": '" + text + "' is not a number");
  return value;
}

// Both bounds are inclusive. The first character must be a digit because strtoull itself skips
// leading blanks and takes a sign: "-1" would come back as the largest 64-bit value and pass as a
// count.
uint64_t ParseCount(const std::string& option, const std::string& text, uint64_t least, uint64_t most) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno == ERANGE)
    throw UsageError(option + ": '" + text + "' is not a whole number");
  if (value < least || value > most)
    throw UsageError(option + ": " + text + " is out of range " + std::to_string(least) + ".." + std::to_string(most));
  return value;
}

// Hands the value back so that it can wrap ParseNumber in one expression. A NaN would pass this
// comparison, so the finite check in ParseNumber has to come first.
double AtLeast(const std::string& option, double value, double least) {
  if (value < least) throw UsageError(option + " must be at least " + std::to_string(least));
  return value;
}

using ValueSetter = std::function<void(DeviceOptions&, const std::string& option, const std::string& value)>;
using FlagSetter = std::function<void(DeviceOptions&)>;

// Built once, on the first call. The keys are views of string literals, which live as long as the
// program; a key made from a temporary string would dangle. Each setter also gets the option's
// name, for its error messages.
const std::map<std::string_view, ValueSetter>& ValueOptions() {
  static const std::map<std::string_view, ValueSetter> options = {
      {"--device", [](DeviceOptions& o, const std::string&, const std::string& v) { o.devicePath = v; }},
      {"--wave",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         auto shape = ParseWaveShape(v);
         if (!shape) throw UsageError(name + ": '" + v + "' is none of sine, square, triangle, sawtooth");
         o.stream.wave.shape = *shape;
       }},
      {"--freq",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         o.stream.wave.frequencyHz = AtLeast(name, ParseNumber(name, v), 0.0);
       }},
      {"--amplitude",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         o.stream.wave.amplitudeVolts = AtLeast(name, ParseNumber(name, v), 0.0);
       }},
      {"--offset",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         o.stream.wave.offsetVolts = ParseNumber(name, v);
       }},
      {"--samples",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         // The upper bound fits an int, so the cast loses nothing. With 0 samples a sweep would
         // hold nothing but its sync code.
         o.stream.samplesPerSweep = static_cast<int>(ParseCount(name, v, 1, 100'000'000));
       }},
      {"--baud",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         // At least 1, because the byte rate derived from it is a divisor when the stream computes
         // the time of each sample.
         o.baud = static_cast<uint32_t>(ParseCount(name, v, 1, 100'000'000));
       }},
      {"--noise",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         double p = ParseNumber(name, v);
         // 1 itself is refused: Uniform() stays below 1, so every byte would be noise and the
         // device's own bytes would never get a turn.
         if (p < 0.0 || p >= 1.0) throw UsageError(name + " must be at least 0 and below 1");
         o.stream.noiseProbability = p;
       }},
      {"--seed",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         // Every 64-bit value is a valid seed. The optional keeps "--seed 0" apart from no seed at
         // all.
         o.seed = ParseCount(name, v, 0, UINT64_MAX);
       }},
      {"--bytes",
       [](DeviceOptions& o, const std::string& name, const std::string& v) {
         // 0 is refused here because a byteLimit of 0 means no limit to Sender.
         o.byteLimit = ParseCount(name, v, 1, UINT64_MAX);
       }},
      {"--out", [](DeviceOptions& o, const std::string&, const std::string& v) { o.outPath = v; }},
  };
  return options;
}

// These setters get neither name nor value, as a flag has nothing to check. "--help" only sets a
// field, so a wrong argument after it is still reported as an error.
const std::map<std::string_view, FlagSetter>& FlagOptions() {
  static const std::map<std::string_view, FlagSetter> options = {
      {"--burst", [](DeviceOptions& o) { o.burst = true; }},
      {"--wait-open", [](DeviceOptions& o) { o.waitOpen = true; }},
      {"--drop", [](DeviceOptions& o) { o.dropWhenFull = true; }},
      {"--avoid-sync", [](DeviceOptions& o) { o.stream.avoidSync = true; }},
      {"--help", [](DeviceOptions& o) { o.help = true; }},
      {"-h", [](DeviceOptions& o) { o.help = true; }},
  };
  return options;
}

}  // namespace

// Arguments are applied from left to right, so a repeated option keeps its last value.
DeviceOptions ParseOptions(int argc, const char* const* argv) {
  DeviceOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first '=' splits: "--out=a=b" gives the name "--out" and the value "a=b". The "--"
    // prefix is required, so "-h=1" stays whole and ends as an unknown option.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (auto flag = FlagOptions().find(name); flag != FlagOptions().end()) {
      if (value) throw UsageError(name + " takes no value");
      flag->second(options);
      continue;
    }
    auto setter = ValueOptions().find(name);
    if (setter == ValueOptions().end()) throw UsageError("unknown option '" + arg + "'");
    // "--freq=" does carry a value, an empty one, so it does not take the next argument;
    // ParseNumber then refuses it.
    if (!value) {
      if (i + 1 >= argc) throw UsageError(name + " needs a value");
      // Takes the next argument whatever it looks like, which lets "--offset -1" work. The
      // increment keeps the loop from reading the value as an option.
      value = argv[++i];
    }
    setter->second(options, name, *value);
  }
  // Done after the loop because --baud may stand anywhere. For example, 9600 baud gives 960 bytes
  // a second, used both to pace the sending and to time the samples.
  options.stream.byteRate = double(options.baud) / kBitsPerByte;
  return options;
}

// The defaults and ranges in this text are written by hand; a change to DeviceOptions,
// StreamSettings or the setters above must be repeated here.
const char* HelpText() {
  return R"(Usage: datalogger-device [OPTION]...
A simulated measuring device for datalogger: it sends one-byte voltage samples
on a serial line, the sync code 50 and then a sweep of sample codes, again and
again.

The line is a new pseudo-terminal unless --device is given. The path to open
as the logger's serial port is printed as the first line on standard output;
other messages go to standard error. While nobody has the pseudo-terminal
open the device runs on and its bytes are lost; what a listener leaves unread
when it closes the port is thrown away, so the next listener starts with
fresh samples. When the listener does not read and the line is full, the
device waits (unless --drop).

Signal:
  --wave SHAPE      sine, square, triangle or sawtooth (default sine)
  --freq HZ         frequency of the wave (default 50)
  --amplitude V     peak voltage around the offset (default 2)
  --offset V        middle voltage (default 2.5); the signal is clipped to
                    0..5 V
  --samples N       sample codes per sweep after each sync code (default 300)
  --avoid-sync      never send 50 as a sample: a voltage that gives it
                    (3.87 V) is sent one step up or down instead. Without
                    it the stream is what a real device sends: a sample 50
                    is read as a sync code by the plotter.

Each voltage v is sent as the nearest of the 63 codes, step k = v / 5 V * 62
rounded (0 V: 225, 2.5 V: 33, 5 V: 64). The device's n-th byte (sync codes
included) is sampled at n / byte rate seconds.

Line:
  --baud RATE       bits per second (default 111111); with 8N1 a byte takes
                    10 bits, so 11111 bytes a second. A --device terminal is
                    set to this rate.
  --burst           send as fast as the line takes the bytes, not paced;
                    the device waits while nobody listens
  --wait-open       send nothing until the pseudo-terminal is first opened
  --drop            when the listener does not read and the line is full,
                    lose the bytes as a real line would, instead of waiting
  --device PATH     send on PATH (a serial adapter, or one end of a pair made
                    with socat) instead of a pseudo-terminal; it counts as
                    always listened to, so --wait-open has no effect
  --noise P         with probability P (0 <= P < 1) each byte on the line is
                    a noise byte outside the scale (0..32 or 65..224); noise
                    takes none of the device's sampling time
  --seed N          seed for the noise, for reproducible output (default: a
                    new one each run, printed on standard error)

Run:
  --bytes N         stop after sending N bytes, once the listener has read
                    them (or has gone)
  --out FILE        also write every byte sent to FILE
  -h, --help        show this help and exit

Ctrl-C or SIGTERM stops the device at once; it exits with 0. It exits with 1
when the line fails and with 2 for a wrong command line.
)";
}
