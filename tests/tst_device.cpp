// The simulated device: which code it sends for a voltage, the shape of its
// byte stream (sync code, sweeps, noise, wave shapes), and the program itself
// on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <set>
#include <vector>

#include "bytestream.h"
#include "waveform.h"

namespace {

// Volts between neighbouring steps: 63 entries have 62 gaps, so a step is 5 / 62, about 0.081 V.
constexpr double kStepVolts = kFullScaleVolts / (kScaleEntries - 1);

// Each call builds a new DeviceStream, so the bytes start from the beginning of the stream and two
// calls can be compared index by index.
std::vector<uint8_t> Generate(const StreamSettings& settings, size_t count) {
  DeviceStream stream(settings);
  std::vector<uint8_t> bytes;
  stream.Append(bytes, count);
  return bytes;
}

// The step (0 = 0 V .. 62 = 5 V) of a code of the scale.
int StepOf(uint8_t code) { return (320 - *ScaleY(code)) / 5; }

// The steps of the samples of a noiseless stream, sync codes left out.
std::vector<int> SampleSteps(const StreamSettings& settings, size_t count) {
  // Sync codes are found by position, at every multiple of samplesPerSweep + 1. Inserted noise
  // would shift those positions, and StepOf() needs a code that is on the scale, so the settings
  // must be free of noise.
  std::vector<int> steps;
  std::vector<uint8_t> bytes = Generate(settings, count);
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i % size_t(settings.samplesPerSweep + 1) != 0) steps.push_back(StepOf(bytes[i]));
  return steps;
}

// A slow wave: 1000 of the device's bytes to a period.
StreamSettings SlowWave(WaveShape shape) {
  StreamSettings s;
  s.wave.shape = shape;
  s.wave.frequencyHz = 10.0;
  // The period is counted in bytes: 10000 bytes a second over 10 Hz gives 1000. Tests that use 500
  // as half a period or 3000 as three periods depend on this pair of values.
  s.byteRate = 10000.0;
  return s;
}

// The program is looked for one directory above the test's own, so both have to be built into that
// layout.
QString DeviceProgram() { return QCoreApplication::applicationDirPath() + "/../datalogger-device"; }

// The device program, started with the given arguments; path() is the line it
// announced on its first output line.
class DeviceRun {
public:
  explicit DeviceRun(const QStringList& arguments) {
    process_.start(DeviceProgram(), arguments);
    if (!process_.waitForStarted(10000)) return;
    // Output may arrive in pieces, so this waits until a whole line is there. It gives up when 10
    // seconds pass without new output or the process ends; path() is then empty or incomplete, and
    // the tests check it before going on.
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
  }
  // A failed check returns from the test function early, so the device may still be running here;
  // killing it keeps it from outliving the test.
  ~DeviceRun() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  QString path() const { return path_; }
  QProcess& process() { return process_; }

private:
  QProcess process_;
  QString path_;
};

// Reads exactly count bytes from a terminal, giving up after a generous time.
QByteArray ReadFromLine(int fd, qsizetype count) {
  QByteArray got;
  char buffer[4096];
  QDeadlineTimer deadline(30000);
  while (got.size() < count && !deadline.hasExpired()) {
    pollfd p{fd, POLLIN, 0};
    // The short wait lets the loop look at the deadline ten times a second even when nothing
    // arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    // Asking for no more than is still missing keeps got from growing past count.
    ssize_t n = read(fd, buffer, std::min<qsizetype>(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

QByteArray AsBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

}  // namespace

// Tests the device on two levels. Most tests call VoltageToCode() or run a DeviceStream in memory
// through Generate(), then judge the bytes by position: a sync code opens each sweep and samples
// follow, so index arithmetic tells them apart as long as there is no noise. The last three start
// the real program, two of them through DeviceRun, which supplies the terminal path to open and
// read. burstRunDeliversWhatItRecords() joins the levels by comparing what the program sent with
// what Generate() yields for the same settings.
class TestDevice : public QObject {
  Q_OBJECT
private slots:
  void voltageToCode_data();
  void voltageToCode();
  void risingVoltageClimbsEveryRow();
  void sweeps_data();
  void sweeps();
  void sampleMayBeTheSyncCode();
  void squareHasTwoLevels();
  void sawtoothRisesAndDropsOncePerPeriod();
  void sineIsSymmetric();
  void waveStaysOnTheScale_data();
  void waveStaysOnTheScale();
  void noiseIsOnlyInserted_data();
  void noiseIsOnlyInserted();
  void seedReproducesTheNoise();
  void burstRunDeliversWhatItRecords();
  void signalStopsCleanly_data();
  void signalStopsCleanly();
  void wrongCommandLine_data();
  void wrongCommandLine();
};

void TestDevice::voltageToCode_data() {
  QTest::addColumn<double>("volts");
  QTest::addColumn<int>("code");
  QTest::newRow("0 V, bottom") << 0.0 << 225;
  QTest::newRow("5 V, top") << 5.0 << 64;
  // The codes are not in voltage order: steps 0 to 30 are 225 to 255, and steps 31 to 62 are 33 to
  // 64. The seam rows stand on either side of that jump.
  QTest::newRow("2.5 V, step 31") << 2.5 << 33;
  QTest::newRow("one step") << kStepVolts << 226;
  QTest::newRow("step 30, below the seam") << 30 * kStepVolts << 255;
  QTest::newRow("step 32, above the seam") << 32 * kStepVolts << 34;
  QTest::newRow("3.87 V is the sync code") << 48 * kStepVolts << 50;
  // This row and the next show rounding to the nearest step, with the boundary between 0.49 and
  // 0.51 of a step.
  QTest::newRow("just under half a step") << 0.49 * kStepVolts << 225;
  QTest::newRow("just over half a step") << 0.51 * kStepVolts << 226;
  QTest::newRow("below 0 V saturates") << -1.0 << 225;
  QTest::newRow("above 5 V saturates") << 7.5 << 64;
}

void TestDevice::voltageToCode() {
  QFETCH(double, volts);
  QFETCH(int, code);
  QCOMPARE(int(VoltageToCode(volts)), code);
}

void TestDevice::risingVoltageClimbsEveryRow() {
  // Across the seam between the two code ranges too: one row at a time, none skipped.
  std::optional<int32_t> previous;
  std::set<int32_t> rows;
  // A step is about 80 of these increments wide, so a skipped row is a fault of the mapping and
  // not of the sampling. Rows lie 5 apart and y falls as the voltage rises.
  for (double v = 0.0; v <= 5.0; v += 0.001) {
    std::optional<int32_t> y = ScaleY(VoltageToCode(v));
    QVERIFY(y);
    if (previous) QVERIFY2(*y == *previous || *y == *previous - 5, qPrintable(QString::number(v)));
    previous = y;
    rows.insert(*y);
  }
  QCOMPARE(int(rows.size()), kScaleEntries);
}

void TestDevice::sweeps_data() {
  QTest::addColumn<int>("samples");
  QTest::addColumn<bool>("avoidSync");
  // With one sample a sweep is two bytes, so sync codes and samples alternate; 300 gives sweeps of
  // 301 bytes.
  for (int n : {1, 7, 300}) {
    QTest::addRow("%d samples", n) << n << false;
    QTest::addRow("%d samples, avoiding the sync code", n) << n << true;
  }
}

void TestDevice::sweeps() {
  QFETCH(int, samples);
  QFETCH(bool, avoidSync);
  StreamSettings s;
  s.samplesPerSweep = samples;
  s.avoidSync = avoidSync;
  const size_t sweepBytes = size_t(samples) + 1;
  std::vector<uint8_t> bytes = Generate(s, 20 * sweepBytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % sweepBytes == 0) {
      QCOMPARE(int(bytes[i]), int(kSyncCode));
    } else {
      QVERIFY2(ScaleY(bytes[i]), qPrintable(QString("byte %1 is %2").arg(i).arg(bytes[i])));
      if (avoidSync) QVERIFY(bytes[i] != kSyncCode);
    }
  }
}

void TestDevice::sampleMayBeTheSyncCode() {
  // A wave through 3.87 V gives sample codes 50, which a reader takes for a
  // sync code, as it would from a real device; --avoid-sync sends the nearer
  // neighbour instead.
  StreamSettings s = SlowWave(WaveShape::Sine);
  std::vector<uint8_t> faithful = Generate(s, 2000);
  s.avoidSync = true;
  std::vector<uint8_t> avoiding = Generate(s, 2000);
  int syncSamples = 0;
  for (size_t i = 0; i < faithful.size(); ++i) {
    // Relies on samplesPerSweep defaulting to 300, which puts a sync code at every 301st byte.
    // Avoiding the code replaces a byte in place, so index i is the same sample in both streams.
    if (i % 301 == 0) continue;
    if (faithful[i] == kSyncCode) {
      ++syncSamples;
      QVERIFY(avoiding[i] == kSyncCode - 1 || avoiding[i] == kSyncCode + 1);
    } else {
      QCOMPARE(avoiding[i], faithful[i]);
    }
  }
  // Without this the test would pass even if the wave never met the sync code.
  QVERIFY(syncSamples > 0);
}

void TestDevice::squareHasTwoLevels() {
  std::vector<int> steps = SampleSteps(SlowWave(WaveShape::Square), 3000);
  // The default wave swings 2 V about 2.5 V. At 62 steps to 5 V, 4.5 V is 55.8 and rounds to step
  // 56, and 0.5 V is 6.2 and rounds to step 6.
  const int high = VoltageToStep(4.5), low = VoltageToStep(0.5);
  QCOMPARE(std::set<int>(steps.begin(), steps.end()), (std::set<int>{low, high}));
  QCOMPARE(steps.front(), high);  // a period starts with its upper half
}

void TestDevice::sawtoothRisesAndDropsOncePerPeriod() {
  std::vector<int> steps = SampleSteps(SlowWave(WaveShape::Sawtooth), 3000);  // three periods
  int drops = 0;
  for (size_t i = 1; i < steps.size(); ++i) {
    int change = steps[i] - steps[i - 1];
    if (change < 0) {
      ++drops;
      // The whole fall happens between two neighbouring samples: from step 56 to step 6, a change
      // of -50.
      QCOMPARE(change, VoltageToStep(0.5) - VoltageToStep(4.5));
    } else {
      // The rise is 4 V in 1000 bytes, about 0.05 of a step for each byte. Even across a left-out
      // sync code it stays far below one step, so rounding can add 1 at most.
      QVERIFY2(change <= 1, qPrintable(QString("jump of %1 at %2").arg(change).arg(i)));
    }
  }
  // Three drops in 3000 bytes also show that the wave does not start at its lowest point: the
  // third drop would then come at byte 3000, just past the end.
  QCOMPARE(drops, 3);
}

void TestDevice::sineIsSymmetric() {
  // Half a period apart (500 bytes, sync codes included) the sine mirrors about 2.5 V.
  StreamSettings s = SlowWave(WaveShape::Sine);
  std::vector<uint8_t> bytes = Generate(s, 3000);
  int pairs = 0;
  for (size_t i = 0; i + 500 < bytes.size(); ++i) {
    // A pair counts only if both of its bytes are samples.
    if (i % 301 == 0 || (i + 500) % 301 == 0) continue;
    // 2.5 V is step 31, so mirrored samples add up to 62; step 40, for example, pairs with step
    // 22.
    QCOMPARE(StepOf(bytes[i]) + StepOf(bytes[i + 500]), 62);
    ++pairs;
  }
  QVERIFY(pairs > 2000);
}

void TestDevice::waveStaysOnTheScale_data() {
  QTest::addColumn<int>("shape");
  QTest::addColumn<double>("offset");
  QTest::addColumn<int>("lowest");
  QTest::addColumn<int>("highest");
  const int shapes[] = {int(WaveShape::Sine), int(WaveShape::Triangle), int(WaveShape::Sawtooth)};
  const char* names[] = {"sine", "triangle", "sawtooth"};
  for (int i = 0; i < 3; ++i) {
    QTest::addRow("%s 0.5..4.5 V", names[i]) << shapes[i] << 2.5 << VoltageToStep(0.5) << VoltageToStep(4.5);
    // An offset of 4 V asks for 2 to 6 V, and the part above 5 V has to stay at step 62. In the
    // next row an offset of 1 V asks for -1 to 3 V and is held at step 0.
    QTest::addRow("%s clipped at 5 V", names[i]) << shapes[i] << 4.0 << VoltageToStep(2.0) << 62;
    QTest::addRow("%s clipped at 0 V", names[i]) << shapes[i] << 1.0 << 0 << VoltageToStep(3.0);
  }
}

void TestDevice::waveStaysOnTheScale() {
  QFETCH(int, shape);
  QFETCH(double, offset);
  QFETCH(int, lowest);
  QFETCH(int, highest);
  StreamSettings s = SlowWave(WaveShape(shape));
  s.wave.offsetVolts = offset;
  std::vector<int> steps = SampleSteps(s, 3000);
  auto [low, high] = std::minmax_element(steps.begin(), steps.end());
  QCOMPARE(*low, lowest);
  QCOMPARE(*high, highest);
}

void TestDevice::noiseIsOnlyInserted_data() {
  QTest::addColumn<double>("probability");
  QTest::newRow("rare") << 0.05;
  QTest::newRow("half") << 0.5;
  QTest::newRow("most") << 0.9;
}

void TestDevice::noiseIsOnlyInserted() {
  // Taking the noise bytes out leaves the noiseless stream: noise takes no
  // sampling time and never looks like a sample or a sync code.
  QFETCH(double, probability);
  StreamSettings s;
  s.samplesPerSweep = 50;
  // Twice the length of the noisy stream: what is kept of 20000 bytes can never run past the end
  // of clean, which the three-iterator std::equal below does not check.
  std::vector<uint8_t> clean = Generate(s, 40000);
  s.noiseProbability = probability;
  s.seed = 99;
  std::vector<uint8_t> noisy = Generate(s, 20000);
  std::vector<uint8_t> kept;
  int below = 0, above = 0;
  for (uint8_t b : noisy) {
    // Sync codes are on the scale too, so they are kept along with the samples. What is left lies
    // either below 33 or above 64, between the two code ranges.
    if (ScaleY(b)) kept.push_back(b);
    else (b < 33 ? below : above)++;
  }
  QVERIFY(std::equal(kept.begin(), kept.end(), clean.begin()));
  const double share = double(below + above) / double(noisy.size());
  // Over 20000 bytes the share strays by about 0.0035 (one standard deviation) at probability 0.5,
  // so 0.03 leaves ample room.
  QVERIFY2(std::abs(share - probability) < 0.03, qPrintable(QString::number(share)));
  QVERIFY(below > 0 && above > 0);  // both ranges outside the scale
}

void TestDevice::seedReproducesTheNoise() {
  StreamSettings s;
  s.noiseProbability = 0.3;
  s.seed = 5;
  std::vector<uint8_t> first = Generate(s, 5000);
  QVERIFY(Generate(s, 5000) == first);
  s.seed = 6;
  QVERIFY(Generate(s, 5000) != first);
}

void TestDevice::burstRunDeliversWhatItRecords() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QVERIFY2(QFile::exists(DeviceProgram()), "build the target datalogger-device first");
  const QString out = dir.filePath("sent.bin");
  DeviceRun device({"--bytes", "5000", "--burst", "--out", out, "--seed", "11", "--noise", "0.2", "--samples",
                    "37", "--wave", "triangle", "--freq", "120"});
  QVERIFY2(device.path().startsWith("/dev/"), qPrintable(device.path()));

  // O_NOCTTY keeps the device's terminal from becoming the test's controlling terminal, and
  // O_NONBLOCK leaves the waiting to poll() in ReadFromLine().
  int fd = open(device.path().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  QVERIFY2(fd >= 0, qPrintable(device.path()));
  QByteArray received = ReadFromLine(fd, 5000);
  close(fd);
  // The recording is read only after the program has ended, when nothing more can be written to
  // it.
  QVERIFY(device.process().waitForFinished(30000));
  QCOMPARE(device.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(device.process().exitCode(), 0);

  QFile recorded(out);
  QVERIFY(recorded.open(QIODevice::ReadOnly));
  QCOMPARE(received.size(), 5000);
  QCOMPARE(received, recorded.readAll());

  // The line carried the stream the options ask for, from its first byte.
  StreamSettings s;
  s.samplesPerSweep = 37;
  s.wave.shape = WaveShape::Triangle;
  s.wave.frequencyHz = 120;
  s.noiseProbability = 0.2;
  s.seed = 11;
  // Settings not named on the command line keep their defaults on both sides, so this also fails
  // if the program's defaults differ from those of StreamSettings.
  QCOMPARE(received, AsBytes(Generate(s, 5000)));
}

void TestDevice::signalStopsCleanly_data() {
  QTest::addColumn<int>("signalNumber");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGINT") << SIGINT;
}

void TestDevice::signalStopsCleanly() {
  QFETCH(int, signalNumber);
  QVERIFY2(QFile::exists(DeviceProgram()), "build the target datalogger-device first");
  DeviceRun device({});
  QVERIFY(!device.path().isEmpty());
  int fd = open(device.path().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  QVERIFY(fd >= 0);
  // Reading first makes sure the signal reaches a program that is already sending, not one still
  // starting up.
  QCOMPARE(ReadFromLine(fd, 100).size(), 100);  // running and sending
  QCOMPARE(kill(pid_t(device.process().processId()), signalNumber), 0);
  QVERIFY(device.process().waitForFinished(10000));
  close(fd);
  // QProcess reports a process killed by a signal as CrashExit, so NormalExit with code 0 shows
  // that the program handled the signal and left by itself.
  QCOMPARE(device.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(device.process().exitCode(), 0);
}

void TestDevice::wrongCommandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("unknown option") << QStringList{"--bogus"};
  QTest::newRow("unknown wave") << QStringList{"--wave", "zigzag"};
  QTest::newRow("noise of 1") << QStringList{"--noise", "1"};
  QTest::newRow("empty sweep") << QStringList{"--samples=0"};
  QTest::newRow("rate of 0") << QStringList{"--baud", "0"};
  QTest::newRow("negative amplitude") << QStringList{"--amplitude", "-1"};
  QTest::newRow("missing value") << QStringList{"--freq"};
  QTest::newRow("number with junk") << QStringList{"--bytes", "12k"};
}

void TestDevice::wrongCommandLine() {
  QFETCH(QStringList, arguments);
  QVERIFY2(QFile::exists(DeviceProgram()), "build the target datalogger-device first");
  QProcess device;
  device.start(DeviceProgram(), arguments);
  // A program that accepted the arguments and went on sending would run into this timeout and fail
  // here.
  QVERIFY(device.waitForFinished(10000));
  QCOMPARE(device.exitCode(), 2);
  // The device announces its line on standard output, so empty output means it stopped before that
  // point.
  QVERIFY(device.readAllStandardOutput().isEmpty());  // no line was opened
  QVERIFY(!device.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
