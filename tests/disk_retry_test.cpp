// Reads that merge their retries, and the same side read twice, on the
// virtual drive with faults that hit single passes.

#include <gtest/gtest.h>

#include "disk_page_fixture.h"

namespace {

class DiskRetryTest : public DiskPageTest {
 protected:
  // "Retry" this many times, then "Stop"; "Done" at "Next disk".
  void retryTimes(int retries) {
    answers.choice = [left = retries](const ChoiceRequest& request) mutable {
      return request.caption == "Error" && left-- > 0 ? 1 : 0;
    };
  }
  int asked(const std::string& caption) {
    int n = 0;
    for (const ChoiceRequest& c : answers.choices) n += c.caption == caption;
    return n;
  }
};

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Blocks of a three-file side: 0 disk info, 1 file count, then header and data of each file.
TEST_F(DiskRetryTest, PassesWithDifferentBadBlocksMergeIntoACleanSide) {
  SideSpec spec = sideWithFiles({100, 200, 300});
  gadget::insertDisk({fdsSide(spec)});
  gadget::damageBlockChecksumOnRead(3, 1);
  gadget::damageBlockChecksumOnRead(4, 1);
  gadget::damageBlockChecksumOnRead(7, 2);
  retryTimes(1);
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({spec}, true));
  EXPECT_TRUE(has(log, "Pass 1: 2 blocks still bad.\n")) << log;
  EXPECT_TRUE(has(log, "Pass 2: every block read.\n")) << log;
  EXPECT_EQ(asked("Error"), 1);
  EXPECT_TRUE(has(log, "Done.\n\n"));
}

TEST_F(DiskRetryTest, ABadBlockInEveryPassIsKeptOnlyUpToItOnStop) {
  // The same block bad in both passes: the merge never completes; Stop keeps
  // the side up to the bad block, as a single pass always did.
  SideSpec spec = sideWithFiles({100, 200});
  gadget::insertDisk({fdsSide(spec)});
  gadget::damageBlockChecksumOnRead(4, 1);
  gadget::damageBlockChecksumOnRead(4, 2);
  retryTimes(1);
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_TRUE(has(log, "Pass 2: 1 block still bad.\n\nKept with 1 bad block.\n")) << log;
  SideSpec firstFile = spec;
  firstFile.files.resize(1);
  firstFile.announcedFiles = 2;
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({firstFile}, true));
  EXPECT_TRUE(has(log, "Stopped.\n\n"));
}

TEST_F(DiskRetryTest, PassesWithOtherBlocksAreNotMerged) {
  // The second pass finds a side with another file: its good blocks must not
  // fill the first pass's bad ones.
  SideSpec spec = sideWithFiles({100, 200});
  SideSpec other = sideWithFiles({100, 50});
  gadget::insertDisk({fdsSide(spec)});
  gadget::damageBlockChecksumOnRead(5, 1);
  gadget::replaceSideOnRead(fdsSide(other), 2);
  gadget::damageBlockChecksumOnRead(3, 2);
  retryTimes(1);
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_TRUE(has(log, "This pass holds other blocks than the one before: the passes are not merged.\n"
                       "Pass 1: 1 block still bad.\n")) << log;
  EXPECT_EQ(asked("Error"), 2);
}

TEST_F(DiskRetryTest, ABlockThatReadsWellWithOtherBytesIsReportedNotChosen) {
  SideSpec spec = sideWithFiles({100, 200});
  SideSpec changed = spec;
  changed.files[0].data[10] ^= 0x40;
  gadget::insertDisk({fdsSide(spec)});
  gadget::damageBlockChecksumOnRead(5, 1);
  gadget::replaceSideOnRead(fdsSide(changed), 2);
  retryTimes(2);
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_TRUE(has(log, "Block 4, 004A-00AE (file 0 data, FILE0) read well in two passes with different bytes.\n"
                       "The passes disagree: the side is read afresh.\n")) << log;
  // The third pass alone is whole: the side as the disk holds it.
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({spec}, true));
  EXPECT_EQ(asked("Error"), 2);
}

TEST_F(DiskRetryTest, TheSameSideAgainIsCaught) {
  struct Row {
    int answer;  // 1 "Read again" (the disk is turned first), 0 "Keep it"
    bool secondIsB;
  } rows[] = {{1, true}, {0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    SideSpec a = sideWithFiles({100}, 0);
    SideSpec b = sideWithFiles({200}, 1);
    gadget::insertDisk(fdsSides({a, b}));
    answers.choices.clear();
    int nexts = 0;
    answers.choice = [&](const ChoiceRequest& request) {
      if (request.caption == "Same side") {
        if (row.answer == 1) gadget::selectSide(1);
        return row.answer;
      }
      return request.caption == "Next disk" && ++nexts < 2 ? 1 : 0;  // the disk is not turned
    };
    std::string name = "game" + std::to_string(row.answer) + ".fds";
    readDisk(at(name), 0);
    ASSERT_EQ(asked("Same side"), 1);
    const ChoiceRequest& question = answers.choices[1];
    EXPECT_EQ(question.text, "This is the same side again. Turn the disk and read it, or keep it?");
    EXPECT_EQ(question.firstButton, "Read again");
    EXPECT_EQ(question.secondButton, "Keep it");
    EXPECT_EQ(readFile(at(name)), fdsFile({a, row.secondIsB ? b : a}, true));
  }
}

}  // namespace
