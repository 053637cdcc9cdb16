/*
 * Checks the rules the emulated PC keeps for its programs: video modes and palette, keyboard and
 * break handling, heap, random numbers and the text screen. Free functions such as SetMode, GetMem
 * and KeyPressed act on one shared machine, and the tests read the result from its fields through
 * m. A program stop arrives as a Halt exception carrying an exit code and a report, so tests catch
 * it or turn it into a number with HaltCode or RunMain. TextScreen is also tested alone, without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <memory>

#include "machine/machine.h"
#include "tests/support/support.h"
#include "vga/vga.h"

namespace qel::test {
namespace {

using MachineRules = MachineTest;

TEST_F(MachineRules, ErrorStopLineAndCode) {
  try {
    RunError(2);
    FAIL() << "RunError returned";
  } catch (const Halt& halt) {
    EXPECT_EQ(halt.code, 2);
    EXPECT_TRUE(IsErrorStopLine(halt.report, 2));
  }
  // Just the first 18 characters are compared, since the rest depends on the place of the call.
  EXPECT_EQ(ErrorReport(203, Place::current()).substr(0, 18), "Runtime error 203 ");
  // The same call site reports the same place every time.
  auto place = [] { return Place::current(); };
  // Both calls go through the lambda, so they pass the same Place; written out twice,
  // Place::current() would name two call sites.
  EXPECT_EQ(ErrorReport(5, place()), ErrorReport(5, place()));
}

TEST_F(MachineRules, ModeSwitchClearsAndLoadsDefaults) {
  // Video memory and entry 0 are spoiled first, so that a mode switch that skipped either would
  // show.
  m->video.fill(7);
  SetColor(0, 63, 63, 63);
  SetMode(0x13);
  EXPECT_EQ(m->mode, 0x13);
  EXPECT_TRUE(std::all_of(m->video.begin(), m->video.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(m->dac[0], (Rgb6{0, 0, 0}));
  EXPECT_EQ(m->dac[1], (Rgb6{0, 0, 42}));
  EXPECT_EQ(m->dac[15], (Rgb6{63, 63, 63}));
  EXPECT_EQ(m->dac[31], (Rgb6{63, 63, 63}));
  EXPECT_EQ(m->dac[32], (Rgb6{0, 0, 63}));
  EXPECT_EQ(m->dac[40], (Rgb6{63, 0, 0}));
  EXPECT_EQ(m->dac[255], (Rgb6{0, 0, 0}));

  Write("left over");
  SetMode(0x03);
  EXPECT_EQ(m->text.Line(0), "");
  EXPECT_EQ(m->text.Column(), 0);
  EXPECT_EQ(m->text.Row(), 0);
  // The display hears of each switch once, in order.
  EXPECT_EQ(display->modes, (std::vector<int>{0x13, 0x03}));
}

TEST_F(MachineRules, DefaultPaletteIsTheVgaLayout) {
  SetMode(0x13);
  // The 16 EGA colours and the 16 greys, as the VGA loads them.
  const Rgb6 ega[16] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  const uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                             0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m->dac[i], ega[i]) << "entry " << i;
    EXPECT_EQ(m->dac[16 + i], (Rgb6{greys[i], greys[i], greys[i]})) << "entry " << 16 + i;
  }
  // Nine rings of 24 hues (bright, dim and dark, each at three saturations), one entry of
  // each at a different place on its ring, then eight black entries.
  const struct {
    int entry;
    Rgb6 colour;
  } rings[] = {{33, {0x10, 0x00, 0x3F}},  {62, {0x3F, 0x1F, 0x2F}},  {89, {0x3F, 0x31, 0x2D}},
               {117, {0x15, 0x1C, 0x00}}, {143, {0x11, 0x1C, 0x0E}}, {170, {0x14, 0x1C, 0x18}},
               {197, {0x00, 0x0C, 0x10}}, {223, {0x08, 0x0A, 0x10}}, {235, {0x10, 0x0F, 0x0B}}};
  // The rings start at entry 32 and take 24 entries each, so entry 62 is place 6 on the second
  // ring (32 + 24 + 6). Nine rings end at 32 + 216 = 248, where the black entries begin.
  for (auto r : rings) EXPECT_EQ(m->dac[r.entry], r.colour) << "entry " << r.entry;
  for (int i = 248; i < 256; ++i) EXPECT_EQ(m->dac[i], (Rgb6{0, 0, 0})) << "entry " << i;
}

TEST_F(MachineRules, SetColorWritesOneEntry) {
  SetMode(0x13);
  SetColor(200, 1, 2, 3);
  EXPECT_EQ(m->dac[200], (Rgb6{1, 2, 3}));
  // The neighbour must keep its default, which catches a write that spills over.
  EXPECT_EQ(m->dac[201], DefaultPalette()[201]);
}

TEST_F(MachineRules, KeyTestLeavesTheKeyWaiting) {
  EXPECT_FALSE(KeyPressed());
  m->KeyDown(PcKey::kSpace, kSpaceKeystroke);
  m->KeyUp(PcKey::kSpace);
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(m->keyBuffer.size(), 1U);
  // A test counts whether or not a key waits: one on the empty buffer and two with the space in
  // it.
  EXPECT_EQ(m->keyboardTests, 3U);
}

// The port is one byte and no queue: KeyUp overwrites Esc's 0x01 with 0x81.
TEST_F(MachineRules, PortSixtyHoldsOnlyTheLastByte) {
  m->KeyDown(PcKey::kEsc, kEscKeystroke);
  EXPECT_EQ(PortIn(kKeyboardPort), kEscMake);
  m->KeyUp(PcKey::kEsc);  // a tap between two reads goes unseen
  EXPECT_EQ(PortIn(kKeyboardPort), BreakCode(PcKey::kEsc));
}

// The BIOS ring has 16 slots and keeps one free to tell full from empty, so five of the twenty
// presses are dropped.
TEST_F(MachineRules, KeyBufferHoldsFifteen) {
  for (int i = 0; i < 20; ++i) m->KeyDown(PcKey::kA, Keystroke{0x1E61});
  EXPECT_EQ(m->keyBuffer.size(), 15U);
}

TEST_F(MachineRules, CtrlBreakActsAtTheNextLineEnd) {
  m->KeyDown(PcKey::kA, Keystroke{0x1E61});
  m->CtrlBreak();
  EXPECT_TRUE(KeyPressed()) << "the zero keystroke satisfies the key test";
  EXPECT_EQ(m->keyBuffer.back(), kBreakKeystroke);
  Write(" first line ");  // nothing happens before the line end
  try {
    WriteLn();
    FAIL() << "no halt at the line end";
  } catch (const Halt& halt) {
    // A break ends with code 255 and an empty report, unlike a runtime error, which has a line to
    // print.
    EXPECT_EQ(halt.code, 255);
    EXPECT_TRUE(halt.report.empty());
  }
  // Line() drops trailing spaces but keeps leading ones. The interrupted line is finished first,
  // then ^C gets a row of its own, which leaves the cursor on row 2.
  EXPECT_EQ(m->text.Line(0), " first line");
  EXPECT_EQ(m->text.Line(1), "^C");
  EXPECT_EQ(m->text.Row(), 2);
  EXPECT_TRUE(m->keyBuffer.empty());
}

// A Ctrl-C that comes while a paced beat waits for its time counts at that keyboard test,
// not the next: a sink arms a timer at test 2 that sends SIGINT 100 ms into a wait of about
// 500 ms.
TEST_F(MachineRules, CtrlCDuringAPacedWaitCountsAtThatTest) {
  struct ArmAtTestTwo : FrameSink {
    timer_t timer{};
    std::string Take(const Frame& frame) override {
      if (frame.beat == 2) {
        itimerspec in{};
        // The interval stays zero, so the timer fires once.
        in.it_value.tv_nsec = 100'000'000;
        ::timer_settime(timer, 0, &in, nullptr);
      }
      return "";
    }
  };
  auto sink = std::make_unique<ArmAtTestTwo>();
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGINT;
  ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &event, &sink->timer), 0);
  // The handle is copied out because the sink moves into the frontend and is gone by the time the
  // timer is deleted.
  const timer_t timer = sink->timer;
  uint32_t stoppedAt = 0;
  {
    HostFrontend paced(std::make_unique<RecordingDisplay>(), nullptr, 2);
    paced.AddSink(std::move(sink));
    // The handler must be in place before test 2 arms the timer, or SIGINT would end the test
    // process.
    paced.CatchCtrlC();
    m->frontend = &paced;
    // The bound of 4 ends the loop if the break is never noticed, and stoppedAt then stays 0. A
    // break noticed one test late gives 3.
    while (stoppedAt == 0 && m->keyboardTests < 4) {
      m->KeyboardTest();
      if (m->breakPending) stoppedAt = m->keyboardTests;
    }
    // The fixture's frontend goes back before paced leaves its scope, or the machine would keep a
    // dangling pointer.
    m->frontend = frontend.get();
  }
  ::timer_delete(timer);
  EXPECT_EQ(stoppedAt, 2U);
}

// The body writes no line, so the pending break has no line end to act at and takes effect as the
// program ends. The second run returns 0: the break is not carried over.
TEST_F(MachineRules, CtrlBreakActsAtExit) {
  EXPECT_EQ(RunMain([] { TheMachine().CtrlBreak(); }), 255);
  EXPECT_EQ(m->text.Line(0), "^C");
  EXPECT_EQ(RunMain([] {}), 0);
}

TEST_F(MachineRules, HeapLimitAndSizes) {
  // 60 + 40 fills the limit exactly, which is allowed; one byte more is error 203.
  m->heapLimit = 100;
  void* a = GetMem(60);
  void* b = GetMem(40);
  EXPECT_EQ(m->heapUsed, 100U);
  EXPECT_EQ(HaltCode([] { GetMem(1); }), 203) << "allocation beyond the heap";
  // A refused release leaves the block as it was, so the right size still frees it below and the
  // count returns to 0.
  EXPECT_EQ(HaltCode([&] { FreeMem(a, 59); }), 204) << "release with the wrong size";
  EXPECT_EQ(HaltCode([] { FreeMem(nullptr, 1); }), 204) << "release of no block";
  FreeMem(a, 60);
  FreeMem(b, 40);
  EXPECT_EQ(m->heapUsed, 0U);
}

TEST_F(MachineRules, RandomIsSeededAndCoversTheRange) {
  Randomize();
  std::vector<int> first;
  int counts[3] = {};
  for (int i = 0; i < 3000; ++i) {
    first.push_back(Random(3));
    ++counts[first.back()];
  }
  // An even spread gives about 1000 draws to each value; 900 leaves room for chance.
  for (int c : counts) EXPECT_GT(c, 900);
  Randomize();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(Random(3), first[i]) << "draw " << i;
  // Random(n) stays below n, so a range of 1 leaves just 0.
  EXPECT_EQ(Random(1), 0);
}

TEST(TextScreen, WrapsAndScrolls) {
  TextScreen text;
  text.Put(std::string(85, 'x'));
  EXPECT_EQ(text.Line(0), std::string(80, 'x'));
  EXPECT_EQ(text.Line(1), "xxxxx");
  for (int i = 0; i < 30; ++i) {
    text.Put(std::to_string(i));
    text.LineEnd();
  }
  EXPECT_EQ(text.Row(), 24);
  EXPECT_EQ(text.Line(23), "29");
  EXPECT_EQ(text.Line(24), "");
  // The first number joins the x's on row 1, so number i stands on row i + 1 until the screen
  // scrolls. Thirty line ends lead from row 1 to row 31, seven past the last row, 24; old row 7,
  // holding 6, is then on top.
  EXPECT_EQ(text.Line(0), "6");
}

}  // namespace
}  // namespace qel::test
