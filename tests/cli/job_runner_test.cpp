// movlark-convert's job runner in-process on real graphs: how a job that
// never ends and one whose input is damaged end, with a stall limit short
// enough to wait for.
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/scratch_dir.h"
#include "tools/movlark-convert/job_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using movlark_test::ClipKind;

TEST(JobRunner, AStalledInputFailsAndADamagedOneTellsItsLoss)
{
    movlark_test::ScratchDir dir;
    // The framework's GIF demultiplexer repeats an animated GIF for ever,
    // every picture at time zero.
    ASSERT_TRUE(movlark_test::MakeClip(dir / "anim.gif", ClipKind{"anim.gif", true, false, {"-vf", "fps=10"}, 2.0}));
    // An MP4 with its index first, cut to a third: the index still tells
    // the whole length.
    ASSERT_TRUE(movlark_test::MakeClip(
        dir / "whole.mp4",
        ClipKind{"whole.mp4", true, true, {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-movflags", "+faststart"}, 4.0}));
    const std::string mp4 = movlark_test::ReadFile(dir / "whole.mp4");
    movlark_test::WriteFile(dir / "cut.mp4", mp4.substr(0, mp4.size() / 3));

    struct Case {
        const char* input;
        bool failed;
        std::string starts;
        std::string ends;
    } cases[] = {
        {"anim.gif", true, "Conversion failed: The input stopped advancing at 0:00:00.", ""},
        {"cut.mp4", false, "File converted successfully (only 0:00:01.", " of 0:00:04.0 could be read)"},
        {"whole.mp4", false, "File converted successfully", "successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        cli::JobRequest request;
        request.settings = {dir / c.input, dir / "out.rvf", "", true};
        request.stallLimitMs = 300;
        cli::JobProgress progress;
        const std::atomic<bool> cancel{false};
        const cli::JobOutcome outcome = cli::ConvertOne(request, progress, cancel);
        EXPECT_EQ(outcome.failed, c.failed) << outcome.comment;
        EXPECT_EQ(outcome.comment.rfind(c.starts, 0), 0u) << outcome.comment;
        EXPECT_TRUE(outcome.comment.size() >= c.ends.size() &&
                    outcome.comment.compare(outcome.comment.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << outcome.comment;
        EXPECT_EQ(std::filesystem::exists(dir / "out.rvf"), !c.failed);
        std::filesystem::remove(dir / "out.rvf");
    }
}

}  // namespace
