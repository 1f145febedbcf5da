/*
 * Pins down how the LZMA, Zstandard and HDiffPatch providers fail: which exception type they
 * raise, its exact text and what is left on disk. A shared fixture packs one sample file into a
 * good archive of each format, and the tests then damage, omit or misuse these inputs. The order
 * of checks differs between providers, so several tests pass an already cancelled token or a
 * missing path and tell from the exception which check came first. Expected codec texts are
 * obtained by calling the native wrapper on the same bad input, not written out here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "CompressionTestTools.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/HDiffPatchNative.h"
#include "launcher/infrastructure/compression/HDiffPatchProvider.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/LzmaProvider.h"
#include "launcher/infrastructure/compression/ZstdNative.h"
#include "launcher/infrastructure/compression/ZstdProvider.h"

namespace {

namespace fs = std::filesystem;
namespace core = launcher::core;
using namespace launcher::infrastructure::compression;
using namespace launcher::tests::compression;
using launcher::tests::ReadBytes;
using launcher::tests::TempDir;
using launcher::tests::WriteBytes;

// Cancels before taking the token, so the provider sees a cancelled token from its very first
// check.
core::CancellationToken CancelledToken(core::CancellationTokenSource& source) {
    source.Cancel();
    return source.Token();
}

bool FolderIsEmpty(const fs::path& dir) { return fs::is_empty(dir); }

// Gives each test fresh providers and a temporary folder with plain.bin, good.lzma and good.zst.
// Only the delta provider is handed its native wrapper from outside.
class ProviderFailureTest : public testing::Test {
protected:
    void SetUp() override {
        WriteBytes(_dir / "plain.bin", SampleBytes(50'000, 3));
        _lzma.CompressAsync((_dir / "plain.bin").string(), (_dir / "good.lzma").string());
        // A fatal assertion, because without this archive the Zstandard tests would fail for the
        // wrong reason.
        ASSERT_EQ(ZstdNative::zstd_compress_file((_dir / "plain.bin").string(), (_dir / "good.zst").string(), 3), 0);
    }

    std::string Path(const std::string& name) const { return (_dir / name).string(); }

    TempDir _dir;
    LzmaProvider _lzma;
    ZstdProvider _zstd;
    HDiffPatchProvider _hdiff{std::make_shared<HDiffPatchNative>()};
};

TEST_F(ProviderFailureTest, UnsupportedOperationsFailAtTheCallAndTouchNothing) {
    core::CancellationTokenSource source;
    const auto cancelled = CancelledToken(source);
    // A folder of its own is needed, since the fixture's folder already holds the sample files and
    // could not be checked for emptiness.
    const fs::path work = _dir / "unsupported";
    fs::create_directory(work);
    // The parent "sub" does not exist, so a provider that prepared the destination before refusing
    // would leave a trace.
    const std::string target = (work / "sub" / "out.bin").string();

    // The token is cancelled in each call. If a provider looked at it first, OperationCanceled
    // would come out instead, which the catch below does not take, and the test would fail.
    const std::pair<std::function<void()>, const char*> calls[] = {
        {[&] { _lzma.ApplyPatchAsync(Path("plain.bin"), Path("good.lzma"), target, nullptr, cancelled); },
         "LZMA provider does not support patching"},
        {[&] { _zstd.ApplyPatchAsync(Path("plain.bin"), Path("good.zst"), target, nullptr, cancelled); },
         "Use HDiffPatchProvider for ZSTD delta patches"},
        {[&] { _hdiff.DecompressAsync(Path("good.zst"), target, nullptr, cancelled); },
         "HDiffPatch is for delta patches only"},
    };
    for (const auto& [call, message] : calls) {
        try {
            call();
            ADD_FAILURE() << "no error for: " << message;
        } catch (const core::NotSupportedError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_TRUE(FolderIsEmpty(work));
}

TEST_F(ProviderFailureTest, LzmaRefusesBlankPathsBeforeCancellation) {
    core::CancellationTokenSource source;
    const auto cancelled = CancelledToken(source);
    const std::string good = Path("good.lzma");
    const std::string out = Path("out.bin");
    // One call with a single blank argument, plus the message and the parameter name that must
    // identify that argument.
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* param;
    };
    // The last two entries contain multi-byte UTF-8 whitespace, so a check that knows only the
    // ASCII blanks would let them through.
    const std::string blanks[] = {"", " ", "\t\r\n", "\xC2\xA0", "\xE2\x80\x83 "};
    for (const std::string& blank : blanks) {
        // Rebuilt for each blank because the lambdas refer to it. Five blanks times four calls
        // make twenty refusals, and the other path in each call is usable, so only the blank one
        // can be the cause.
        const Case cases[] = {
            {[&] { _lzma.DecompressAsync(blank, out, nullptr, cancelled); },
             "Archive path cannot be null or whitespace.", "archivePath"},
            {[&] { _lzma.DecompressAsync(good, blank, nullptr, cancelled); },
             "Destination path cannot be null or whitespace.", "destinationPath"},
            {[&] { _lzma.CompressAsync(blank, out, 5, nullptr, cancelled); },
             "Source path cannot be null or whitespace.", "sourcePath"},
            {[&] { _lzma.CompressAsync(Path("plain.bin"), blank, 5, nullptr, cancelled); },
             "Archive path cannot be null or whitespace.", "archivePath"},
        };
        for (const Case& c : cases) {
            try {
                c.call();
                ADD_FAILURE() << "accepted blank path for " << c.param;
            } catch (const core::ArgumentError& e) {
                EXPECT_STREQ(e.what(), c.message);
                EXPECT_EQ(e.ParamName(), c.param);
            }
        }
    }
    // Two of the four calls name this file as their output, so it would exist had either gone
    // ahead.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ProviderFailureTest, MissingArchiveOrSource) {
    const std::string missing = Path("missing.bin");
    // The LZMA provider creates the destination folder before it looks for the archive.
    try {
        _lzma.DecompressAsync(missing, Path("lzma-out/file.bin"));
        ADD_FAILURE() << "missing archive accepted";
    } catch (const core::FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Archive file not found: " + missing);
        EXPECT_EQ(e.FileName(), missing);
    }
    EXPECT_TRUE(fs::is_directory(_dir / "lzma-out"));

    try {
        _lzma.CompressAsync(missing, Path("packed/file.lzma"));
        ADD_FAILURE() << "missing source accepted";
    } catch (const core::FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Source file not found: " + missing);
        EXPECT_EQ(e.FileName(), missing);
    }
    // Compression looks for its source before it creates the folder, the reverse of decompression
    // above.
    EXPECT_FALSE(fs::exists(_dir / "packed"));

    try {
        _zstd.DecompressAsync(missing, Path("zstd-out/file.bin"));
        ADD_FAILURE() << "missing archive accepted";
    } catch (const core::FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Archive not found: " + missing);
        // The Zstandard provider puts the path in the message only, so a handler cannot rely on
        // FileName for it as it can with LZMA.
        EXPECT_EQ(e.FileName(), "");
    }
    // No folder is left behind, so here the archive is looked for before the destination is
    // prepared.
    EXPECT_FALSE(fs::exists(_dir / "zstd-out"));

    // A folder is not an archive.
    EXPECT_THROW(_zstd.DecompressAsync(_dir.path().string(), Path("x.bin")), core::FileNotFoundError);

    // Each pair has one missing input and one good one, so both checks are reached separately.
    const std::pair<std::string, std::string> patchInputs[] = {
        {missing, Fixture("small-lzma.hdiff").string()},
        {Fixture("small-old.bin").string(), missing},
    };
    for (const auto& [oldFile, patch] : patchInputs) {
        try {
            _hdiff.ApplyPatchAsync(oldFile, patch, Path("patched/new.bin"));
            ADD_FAILURE() << "patched with a missing input";
        } catch (const core::InvalidOperationError& e) {
            // One message serves for a missing old file and a missing patch alike; it does not say
            // which.
            EXPECT_STREQ(e.what(), "HDiffPatch operation failed");
        }
    }
    EXPECT_FALSE(fs::exists(_dir / "patched"));
}

// The message carries the native code and the native text read on the failing thread.
TEST_F(ProviderFailureTest, CorruptArchivesCarryTheCodecsText) {
    auto lzmaBytes = ReadBytes(_dir / "good.lzma");
    // Half of the archive keeps the header but breaks off in the data.
    lzmaBytes.resize(lzmaBytes.size() / 2);
    WriteBytes(_dir / "cut.lzma", lzmaBytes);
    // Four bytes end inside the 13-byte header of the .lzma format, so decoding fails before any
    // data is reached.
    WriteBytes(_dir / "tiny.lzma", {0x5D, 0, 0, 0});

    for (const char* name : {"cut.lzma", "tiny.lzma"}) {
        SCOPED_TRACE(name);
        // The direct call supplies the code and text that the provider must repeat. It writes to
        // another file, so its leftovers cannot upset the check on lzma.bin.
        const std::int32_t code = LzmaNative::lzma_decompress_file(Path(name), Path("direct.bin"), {});
        ASSERT_NE(code, 0);
        // Read before the provider runs its own native call on this thread, which sets the text
        // anew.
        const std::string text = LzmaNative::lzma_get_last_error();
        ASSERT_FALSE(text.empty());
        try {
            _lzma.DecompressAsync(Path(name), Path("lzma.bin"));
            ADD_FAILURE() << "corrupt archive accepted";
        } catch (const core::InvalidOperationError& e) {
            EXPECT_EQ(std::string(e.what()), "LZMA decompression failed: " + std::to_string(code) + ", " + text);
        }
        EXPECT_FALSE(fs::exists(_dir / "lzma.bin"));
    }

    WriteBytes(_dir / "noise.zst", launcher::tests::RandomBytes(1000, 9));
    auto zstdBytes = ReadBytes(_dir / "good.zst");
    // Dropping the last ten bytes leaves a valid beginning whose frame never ends, whereas the
    // noise is wrong from the start.
    zstdBytes.resize(zstdBytes.size() - 10);
    WriteBytes(_dir / "cut.zst", zstdBytes);

    for (const char* name : {"noise.zst", "cut.zst"}) {
        SCOPED_TRACE(name);
        const std::int32_t code = ZstdNative::zstd_decompress_file(Path(name), Path("direct.bin"));
        ASSERT_NE(code, 0);
        const std::string text = ZstdNative::zstd_get_last_error();
        ASSERT_FALSE(text.empty());
        RecordingProgress progress;
        try {
            _zstd.DecompressAsync(Path(name), Path("zstd.bin"), &progress);
            ADD_FAILURE() << "corrupt archive accepted";
        } catch (const core::InvalidOperationError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "ZSTD decompression failed (code " + std::to_string(code) + "): " + text);
        }
        // The Zstandard provider reports once, on success, so a failed run must stay silent.
        EXPECT_TRUE(progress.Values().empty());
    }
}

// A patch that breaks off mid-way must not leave a half-written file where the engine
// expects either the new file or none.
TEST_F(ProviderFailureTest, FailedPatchLeavesNoPartialNewFile) {
    const std::string newFile = Path("patched/new.bin");
    try {
        _hdiff.ApplyPatchAsync(Fixture("small-old.bin").string(), Fixture("small-truncated.hdiff").string(),
                               newFile);
        ADD_FAILURE() << "truncated patch applied";
    } catch (const core::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "HDiffPatch operation failed");
    }
    EXPECT_FALSE(fs::exists(newFile));
    // The old file is only an input and must keep its 60 bytes after the failure.
    EXPECT_EQ(ReadBytes(Fixture("small-old.bin")).size(), 60u);
}

TEST_F(ProviderFailureTest, CancelledBeforeStart) {
    core::CancellationTokenSource source;
    const auto cancelled = CancelledToken(source);

    // LZMA: checks and folder creation first, then the cancellation, before any native work.
    EXPECT_THROW(_lzma.DecompressAsync(Path("good.lzma"), Path("lzma/out.bin"), nullptr, cancelled),
                 core::OperationCanceled);
    EXPECT_TRUE(fs::is_directory(_dir / "lzma"));
    EXPECT_FALSE(fs::exists(_dir / "lzma" / "out.bin"));
    // Same cancelled token, but the archive is missing: the file error wins, because LZMA looks
    // for the archive before it looks at the token.
    EXPECT_THROW(_lzma.DecompressAsync(Path("missing"), Path("out.bin"), nullptr, cancelled),
                 core::FileNotFoundError);
    EXPECT_THROW(_lzma.CompressAsync(Path("plain.bin"), Path("packed/out.lzma"), 5, nullptr, cancelled),
                 core::OperationCanceled);
    // Only the archive itself is checked; whether the folder "packed" was created is left open.
    EXPECT_FALSE(fs::exists(_dir / "packed" / "out.lzma"));

    // Zstandard and delta: nothing touched at all.
    EXPECT_THROW(_zstd.DecompressAsync(Path("good.zst"), Path("zstd/out.bin"), nullptr, cancelled),
                 core::OperationCanceled);
    // The reverse of LZMA: the token is looked at first, so even a missing archive ends as a
    // cancellation.
    EXPECT_THROW(_zstd.DecompressAsync(Path("missing"), Path("zstd/out.bin"), nullptr, cancelled),
                 core::OperationCanceled);
    EXPECT_FALSE(fs::exists(_dir / "zstd"));
    EXPECT_THROW(_hdiff.ApplyPatchAsync(Fixture("small-old.bin").string(), Fixture("small-lzma.hdiff").string(),
                                        Path("patched/new.bin"), nullptr, cancelled),
                 core::OperationCanceled);
    EXPECT_FALSE(fs::exists(_dir / "patched"));
}

}  // namespace
