// The JPEG decoder against libjpeg-turbo's tools (cjpeg encodes generated images, djpeg is
// the oracle), plus hand-made streams for every failure code.
#include "plugkit/graphics/jpeg_decoder.h"
#include "plugkit/graphics/jpeg_idct.h"
#include "plugkit/graphics/jpegload.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace plugkit;
namespace fs = std::filesystem;

namespace plugkit {
// Google Test finds this overload by argument-dependent lookup in JpegError's namespace. Failed
// expectations then print the code as its number followed by describe()'s text.
void PrintTo(JpegError error, std::ostream* out)
{
    *out << int(error) << " (" << describe(error) << ")";
}
} // namespace plugkit

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Oracle plumbing

bool haveTools()
{
    // The shell's command -v fails for a program that is not on the PATH. The && chain makes the
    // whole command exit with 0 only when all three tools are found.
    return std::system("command -v cjpeg >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1 && "
                       "command -v jpegtran >/dev/null 2>&1") == 0;
}

// The do-while(0) wrapper lets the macro stand as a single statement, even after an if. GTEST_SKIP
// returns from the enclosing test body, so an oracle test stops before it calls any tool.
#define REQUIRE_TOOLS()                                                                                                \
    do {                                                                                                               \
        if (!haveTools())                                                                                              \
            GTEST_SKIP() << "libjpeg-turbo-progs (cjpeg, djpeg, jpegtran) not installed";                              \
    } while (0)

fs::path workDir()
{
    // A function-local static runs this lambda once, on the first call. The directory under the
    // build tree is therefore created a single time, and every oracle test writes its PNM, JPEG
    // and script files there.
    static const fs::path dir = [] {
        fs::path d = fs::path(QUENLITH_BINARY_DIR) / "jpegload_test_files";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

Bytes readFile(const fs::path& path)
{
    // Reads the whole file as binary. A file that cannot be opened yields an empty vector, not an
    // error.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the statement from parsing as a
    // function declaration.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every tool invocation must exit with status 0. The command text is attached to the failure, so
// the failing command can be rerun by hand.
void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Interleaved 8-bit samples in row-major order with comps bytes per pixel, the layout of PNM files
// and of the decoder's output alike.
struct Image {
    int w = 0, h = 0, comps = 0;
    Bytes pixels;
    uint8_t at(int x, int y, int c) const
    {
        return pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(comps) + size_t(c)];
    }
};

// Smooth colour ramps with a little noise and a few hard edges: something of everything for
// the transform and for the entropy coder.
Image makeImage(int w, int h, int comps, unsigned seed)
{
    // One zeroed byte per sample, w * h * comps in all, filled in place below.
    Image img{w, h, comps, Bytes(size_t(w) * size_t(h) * size_t(comps))};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c) {
                // A ramp across x and down y whose slopes differ per component, through the (3 +
                // c) and (5 - c) factors. Near the far corner the sum passes 255 and is clamped,
                // and at (0, 0) it is 0.
                int v = (x * (3 + c) * 255) / (w + 1) / 2 + (y * (5 - c) * 255) / (h + 1) / 3;
                // Cells 7 wide and 5 high, offset by component, are inverted to give hard edges.
                // At (0, 0) component 0 falls in such a cell, so its 0 becomes 255 before noise is
                // added.
                if (((x / 7) + (y / 5) + c) % 4 == 0)
                    v = 255 - v;
                // rng() % 24 - 12 adds noise in -12..11. The seed fixes the sequence, so the same
                // arguments always give the same image.
                v += int(rng() % 24) - 12;
                img.pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(comps) + size_t(c)] =
                    uint8_t(std::clamp(v, 0, 255));
            }
    return img;
}

// Binary PGM (P5) for one component, PPM (P6) for any other count. Only 1 and 3 components
// therefore make files that match their header.
void writePnm(const fs::path& path, const Image& img)
{
    std::string header =
        (img.comps == 1 ? "P5\n" : "P6\n") + std::to_string(img.w) + " " + std::to_string(img.h) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), img.pixels.begin(), img.pixels.end());
    writeFile(path, bytes);
}

// Parses only the simple form that writePnm and djpeg -pnm write: whitespace-separated magic,
// width, height and maxval with no comment lines. The maxval token is read but ignored, and
// samples are taken as one byte each.
Image readPnm(const fs::path& path)
{
    const Bytes b = readFile(path);
    Image img;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < b.size() && std::isspace(b[pos]))
            ++pos;
        std::string t;
        while (pos < b.size() && !std::isspace(b[pos]))
            t += char(b[pos++]);
        return t;
    };
    const std::string magic = token();
    // Any magic other than P5 is treated as three-component.
    img.comps = magic == "P5" ? 1 : 3;
    img.w = std::stoi(token());
    img.h = std::stoi(token());
    token();
    // A single whitespace byte separates maxval from the samples. It is skipped directly because
    // the token scanner would also eat leading sample bytes whose values happen to be whitespace
    // characters.
    ++pos;
    img.pixels.assign(b.begin() + std::ptrdiff_t(pos), b.end());
    return img;
}

// Holds one decode's outputs and owns the returned buffer. Copying is deleted so that exactly one
// object releases the buffer with std::free when it goes out of scope.
struct Decoded {
    JpegPixels pixels;
    int w = 0, h = 0, comps = 0;
    JpegError error = JpegError::kNone;
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    ~Decoded() { std::free(pixels.data); }
    // The stride n is passed explicitly because the buffer's layout follows the component count
    // that was requested for the decode.
    uint8_t at(int x, int y, int c, int n) const
    {
        return pixels.data[(size_t(y) * size_t(w) + size_t(x)) * size_t(n) + size_t(c)];
    }
};

// State for memoryRead: a borrowed buffer, the next offset, and an optional generator that cuts
// each delivery short. The generator lets tests check that chunking does not change the result.
struct MemorySource {
    const Bytes* data;
    size_t position = 0;
    std::mt19937* rng = nullptr; // set: deliver random chunk sizes
};

// Stream callback. It copies up to maxBytes from the current position and returns the count. Once
// the buffer is exhausted it raises endOfStream and returns 0.
int memoryRead(uint8_t* destination, int maxBytes, bool* endOfStream, void* user)
{
    auto* s = static_cast<MemorySource*>(user);
    if (s->position >= s->data->size()) {
        *endOfStream = true;
        return 0;
    }
    size_t n = std::min(size_t(maxBytes), s->data->size() - s->position);
    // With a generator set, each call delivers between 1 and 700 bytes, never more than maxBytes
    // allows.
    if (s->rng)
        n = std::min(n, size_t(1 + (*s->rng)() % 700));
    std::memcpy(destination, s->data->data() + s->position, n);
    s->position += n;
    return int(n);
}

void decodeWithCode(const Bytes& jpeg, int reqComps, Decoded& out, std::mt19937* chunks = nullptr)
{
    MemorySource source{&jpeg, 0, chunks};
    // Width, height, component count and error code come back through the references into out. A
    // reqComps of -1 gives the file's own count, as the default-decode checks below show.
    out.pixels = decompressJpegImageFromStream(memoryRead, &source, out.w, out.h, out.comps, reqComps, out.error);
}

JpegError errorOf(const Bytes& jpeg)
{
    // reqComps -1 keeps the file's own component count.
    Decoded d;
    decodeWithCode(jpeg, -1, d);
    // Checks the decoder's rule that pixels are returned exactly when no error is reported, and
    // returns only the code.
    EXPECT_EQ(d.pixels.data == nullptr, d.error != JpegError::kNone);
    return d.error;
}

// Encodes img with cjpeg's options and returns the file's path.
fs::path encode(const Image& img, const std::string& name, const std::string& options)
{
    // The .pgm or .ppm input and the .jpg output share the given stem in workDir. cjpeg's stderr
    // is discarded, so a failed encode shows only through run's exit-status assertion.
    const fs::path pnm = workDir() / (name + (img.comps == 1 ? ".pgm" : ".ppm"));
    const fs::path jpg = workDir() / (name + ".jpg");
    writePnm(pnm, img);
    run("cjpeg " + options + " -outfile " + jpg.string() + " " + pnm.string() + " 2>/dev/null");
    return jpg;
}

// djpeg's pixels for the transposed file: its IDCT does columns first, so transposing the
// coefficients makes its arithmetic ours, exactly.
Image oracleTransposed(const fs::path& jpg)
{
    // The result has width and height swapped: our pixel (x, y) must equal djpeg's pixel (y, x) in
    // this file.
    const fs::path t = fs::path(jpg).replace_extension(".t.jpg");
    const fs::path out = fs::path(jpg).replace_extension(".t.pnm");
    // jpegtran's -perfect option refuses a transform that cannot be done losslessly. An unsuitable
    // file therefore fails run instead of yielding a different image.
    run("jpegtran -transpose -perfect -outfile " + t.string() + " " + jpg.string());
    // -dct int selects djpeg's integer transform and -nosmooth its simple upsampling; the exact
    // comparison is made against that decode.
    run("djpeg -dct int -nosmooth -pnm -outfile " + out.string() + " " + t.string());
    return readPnm(out);
}

Image oracleDirect(const fs::path& jpg)
{
    // Used where only closeness is checked, since without the transpose the two transforms round
    // differently.
    const fs::path out = fs::path(jpg).replace_extension(".d.pnm");
    run("djpeg -dct int -nosmooth -pnm -outfile " + out.string() + " " + jpg.string());
    return readPnm(out);
}

// Exact comparison against the oracle; reports the first mismatch.
void expectMatchesOracle(const fs::path& jpg, const std::string& what)
{
    // Decodes the original at djpeg's component count and checks swapped dimensions, length and
    // every sample. FAIL returns at the first mismatch, so a bad file reports one pixel rather
    // than thousands.
    const Bytes file = readFile(jpg);
    const Image t = oracleTransposed(jpg);
    Decoded d;
    decodeWithCode(file, t.comps, d);
    ASSERT_NE(d.pixels.data, nullptr) << what << ": " << describe(d.error);
    ASSERT_EQ(d.w, t.h) << what;
    ASSERT_EQ(d.h, t.w) << what;
    ASSERT_EQ(d.comps, t.comps) << what;
    ASSERT_EQ(d.pixels.length, t.pixels.size()) << what;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x)
            for (int c = 0; c < t.comps; ++c)
                if (d.at(x, y, c, t.comps) != t.at(y, x, c)) {
                    FAIL() << what << ": pixel (" << x << ", " << y << ") component " << c << ": ours "
                           << int(d.at(x, y, c, t.comps)) << ", djpeg " << int(t.at(y, x, c));
                }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Against the oracle

TEST(JpegOracle, SequentialMatrixMatchesExactly)
{
    REQUIRE_TOOLS();
    struct Case {
        int comps;
        const char* sampling;
        int w, h;
    };
    // Each case is encoded at four qualities, 32 files in all. The 1x1 and 17x9 images are smaller
    // than one 2x2-sampled MCU, and the odd sizes leave partial blocks at the right and bottom
    // edges.
    const Case cases[] = {
        {1, "1x1", 37, 29},
        {3, "1x1", 33, 20},
        {3, "2x1", 35, 17},
        {3, "1x2", 17, 35},
        {3, "2x2", 41, 27},
        {3, "2x2", 1, 1},
        {3, "2x2", 17, 9},
        {1, "1x1", 64, 48},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (int quality : {10, 50, 90, 100}) {
            // Seeding with quality + n gives each file its own image.
            const Image img = makeImage(c.w, c.h, c.comps, unsigned(quality + n));
            std::string options = "-quality " + std::to_string(quality) + " -dct int";
            if (c.comps == 3)
                options += std::string(" -sample ") + c.sampling + ",1x1,1x1";
            // n is advanced for every file, so each encoding gets its own name and seed.
            const std::string name = "seq" + std::to_string(n++);
            expectMatchesOracle(encode(img, name, options), name + " " + options);
        }
    }
}

TEST(JpegOracle, RestartsOptimisedTablesAndBaselineFlags)
{
    REQUIRE_TOOLS();
    // Restart intervals in MCUs (suffix B) or in rows, Huffman tables optimised for the image, and
    // one arithmetic-coded file.
    const char* variants[] = {
        "-quality 75 -restart 1B",
        "-quality 60 -restart 2 -sample 2x2,1x1,1x1",
        "-quality 85 -optimize",
        "-quality 30 -optimize -restart 3B -sample 2x1,1x1,1x1",
        "-quality 95 -arithmetic",
    };
    int n = 0;
    for (const char* v : variants) {
        const Image img = makeImage(45, 39, 3, unsigned(n));
        const std::string name = "var" + std::to_string(n++);
        // The arithmetic variant is checked only for its failure code, with no oracle comparison.
        if (std::string(v).find("arithmetic") != std::string::npos) {
            // Arithmetic coding is refused by name.
            EXPECT_EQ(errorOf(readFile(encode(img, name, v))), JpegError::kArithmeticCoding);
            continue;
        }
        expectMatchesOracle(encode(img, name, v), name + " " + v);
    }
}

TEST(JpegOracle, ProgressiveScanScriptsMatchExactly)
{
    REQUIRE_TOOLS();
    // Spectral selection only; successive approximation on DC and AC; a component in no
    // scan of its own order; interleaved DC refinement; odd band splits.
    const char* scripts[] = {
        "0 1 2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n",
        "0 1 2: 0 0 0 2;\n0: 1 5 0 2;\n2: 1 63 0 1;\n1: 1 63 0 1;\n0: 6 63 0 2;\n0: 1 63 2 1;\n"
        "0 1 2: 0 0 2 1;\n0 1 2: 0 0 1 0;\n2: 1 63 1 0;\n1: 1 63 1 0;\n0: 1 63 1 0;\n",
        "0: 0 0 0 1;\n1: 0 0 0 0;\n2: 0 0 0 0;\n0: 0 0 1 0;\n0: 1 2 0 0;\n0: 3 9 0 3;\n0: 10 63 0 0;\n"
        "0: 3 9 3 2;\n0: 3 9 2 1;\n0: 3 9 1 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n",
    };
    // Each script is run with all four luma samplings, giving 12 progressive files.
    const char* samplings[] = {"1x1", "2x2", "2x1", "1x2"};
    int n = 0;
    for (const char* script : scripts) {
        // The script file is named from n before the inner loop advances it, so the files are
        // scan0, scan4 and scan8.
        const fs::path scriptPath = workDir() / ("scan" + std::to_string(n) + ".txt");
        const std::string text = script;
        writeFile(scriptPath, Bytes(text.begin(), text.end()));
        for (const char* sampling : samplings) {
            // Sizes grow with n, so every run has a different arrangement of partial blocks at the
            // edges.
            const Image img = makeImage(50 + n, 35 + 2 * n, 3, unsigned(n * 7));
            const std::string name = "prog" + std::to_string(n++);
            expectMatchesOracle(
                encode(img, name,
                    std::string("-quality 80 -scans ") + scriptPath.string() + " -sample " + sampling + ",1x1,1x1"),
                name);
        }
    }
    // cjpeg's own progressive script, grey and colour, with restarts.
    for (int comps : {1, 3}) {
        const Image img = makeImage(70, 45, comps, 99);
        const std::string name = "progdefault" + std::to_string(comps);
        // cjpeg's -progressive supplies its own scan script; the restart every MCU makes each scan
        // carry markers.
        expectMatchesOracle(encode(img, name, "-quality 90 -progressive -restart 1B"), name);
    }
}

TEST(JpegOracle, SequentialScansPerComponentMatchTheInterleavedFile)
{
    REQUIRE_TOOLS();
    // Scripts whose scans all cover the whole spectrum make cjpeg write a sequential file
    // (SOF0) with the components in separate scans.
    struct Case {
        const char* sampling;
        int w, h;
        const char* script;
        const char* extra;
    };
    // The scripts list the components of each scan. They cover one scan per component in frame
    // order, the same reordered, and luma alone followed by both chroma components together; two
    // cases add restart intervals.
    const Case cases[] = {
        {"1x1", 40, 24, "0;\n1;\n2;\n", ""},
        {"2x2", 48, 32, "0;\n1;\n2;\n", ""},
        {"2x2", 37, 21, "0;\n1;\n2;\n", ""},
        {"2x1", 29, 13, "2;\n0;\n1;\n", " -restart 2B"},
        {"2x2", 33, 17, "0;\n1 2;\n", " -restart 1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "seqscans" + std::to_string(n);
        const fs::path scriptPath = workDir() / (name + ".txt");
        writeFile(scriptPath, Bytes(c.script, c.script + std::strlen(c.script)));
        // Each case's image has its own seed, from 40 upward.
        const Image img = makeImage(c.w, c.h, 3, unsigned(40 + n++));
        const std::string options = std::string("-quality 85 -sample ") + c.sampling + ",1x1,1x1" + c.extra;
        const fs::path separate = encode(img, name, options + " -scans " + scriptPath.string());
        const Bytes file = readFile(separate);
        // The SOF0 marker bytes must appear, confirming that cjpeg wrote a sequential frame and
        // not a progressive one.
        const Bytes sof0{0xFF, 0xC0};
        ASSERT_NE(std::search(file.begin(), file.end(), sof0.begin(), sof0.end()), file.end()) << name;
        expectMatchesOracle(separate, name);

        // The same image and options without a script give a single interleaved scan. Both files
        // must decode to identical bytes.
        Decoded fromScans, interleaved;
        decodeWithCode(file, 3, fromScans);
        decodeWithCode(readFile(encode(img, name + "i", options)), 3, interleaved);
        ASSERT_TRUE(fromScans.pixels.data && interleaved.pixels.data) << name;
        ASSERT_EQ(fromScans.pixels.length, interleaved.pixels.length) << name;
        EXPECT_EQ(std::memcmp(fromScans.pixels.data, interleaved.pixels.data, interleaved.pixels.length), 0) << name;
    }
}

TEST(JpegOracle, DirectComparisonIsWithinTheTransformOrderDifference)
{
    REQUIRE_TOOLS();
    for (int comps : {1, 3}) {
        const Image img = makeImage(40, 24, comps, 5);
        const fs::path jpg = encode(
            img, "direct" + std::to_string(comps), comps == 1 ? "-quality 90" : "-quality 90 -sample 2x2,1x1,1x1");
        // djpeg decodes the untransposed file, so its transform runs in the other order and
        // samples may differ by rounding. The bound is 1 for grey and 3 for colour.
        const Image o = oracleDirect(jpg);
        Decoded d;
        decodeWithCode(readFile(jpg), comps, d);
        ASSERT_NE(d.pixels.data, nullptr);
        int worst = 0;
        for (size_t i = 0; i < o.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(d.pixels.data[i]) - int(o.pixels[i])));
        EXPECT_LE(worst, comps == 1 ? 1 : 3);
    }
}

TEST(JpegOracle, ComponentConversionsAndChunkedStream)
{
    REQUIRE_TOOLS();
    const Image colour = makeImage(23, 19, 3, 3);
    const Bytes colourJpg = readFile(encode(colour, "conv3", "-quality 85 -sample 2x2,1x1,1x1"));
    const Image grey = makeImage(23, 19, 1, 4);
    const Bytes greyJpg = readFile(encode(grey, "conv1", "-quality 85"));

    // One colour file decoded four ways: RGBA, RGB, grey, and the file's own count (-1), which
    // must come out as three components.
    Decoded rgba, rgb, y, def;
    decodeWithCode(colourJpg, 4, rgba);
    decodeWithCode(colourJpg, 3, rgb);
    decodeWithCode(colourJpg, 1, y);
    decodeWithCode(colourJpg, -1, def);
    ASSERT_TRUE(rgba.pixels.data && rgb.pixels.data && y.pixels.data && def.pixels.data);
    EXPECT_EQ(def.comps, 3);
    EXPECT_EQ(def.pixels.length, size_t(23 * 19 * 3));
    // Alpha must be 255, RGB must equal RGBA's first three bytes, and grey is derived from those
    // RGB samples. The weights sum to 65536 and 32768 rounds before the shift: white gives (65536
    // * 255 + 32768) >> 16 = 255.
    for (int i = 0; i < 23 * 19; ++i) {
        const uint8_t* p = rgba.pixels.data + i * 4;
        EXPECT_EQ(p[3], 255);
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(rgb.pixels.data[i * 3 + c], p[c]);
        ASSERT_EQ(y.pixels.data[i], uint8_t((19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16));
    }

    Decoded g1, g4;
    decodeWithCode(greyJpg, -1, g1);
    decodeWithCode(greyJpg, 4, g4);
    ASSERT_TRUE(g1.pixels.data && g4.pixels.data);
    EXPECT_EQ(g1.comps, 1);
    // Grey expanded to four components repeats the sample in the first three bytes and sets alpha
    // to 255.
    for (int i = 0; i < 23 * 19; ++i) {
        const uint8_t* p = g4.pixels.data + i * 4;
        ASSERT_TRUE(p[0] == g1.pixels.data[i] && p[1] == p[0] && p[2] == p[0] && p[3] == 255);
    }

    // Any chunking of the stream gives the same pixels.
    std::mt19937 rng(11);
    // Five rounds draw fresh chunk sizes from one generator. Each must match the unchunked RGBA
    // decode byte for byte.
    for (int round = 0; round < 5; ++round) {
        Decoded chunked;
        decodeWithCode(colourJpg, 4, chunked, &rng);
        ASSERT_EQ(chunked.pixels.length, rgba.pixels.length);
        EXPECT_EQ(std::memcmp(chunked.pixels.data, rgba.pixels.data, rgba.pixels.length), 0);
    }

    // 0, 2, 5 and -2 are refused as component requests. Both overloads return null and zero the
    // outputs, and the one that reports an error gives kBadRequest.
    for (int bad : {0, 2, 5, -2}) {
        // Set to 7 beforehand so the test can see that a refused call zeroes them.
        int w = 7, h = 7, c = 7;
        const JpegPixels p = decompressJPEGFromMemory(colourJpg, w, h, c, bad);
        EXPECT_EQ(p.data, nullptr);
        EXPECT_TRUE(w == 0 && h == 0 && c == 0);
        JpegError error = JpegError::kNone;
        EXPECT_EQ(decompressJPEGFromMemory(colourJpg, w, h, c, bad, error).data, nullptr);
        EXPECT_EQ(error, JpegError::kBadRequest) << bad;
    }
    int w = 0, h = 0, c = 0;
    // The memory entry point at four components must match the stream decode. Its buffer is the
    // caller's to free.
    const JpegPixels p = decompressJPEGFromMemory(colourJpg, w, h, c, 4);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(std::memcmp(p.data, rgba.pixels.data, p.length), 0);
    std::free(p.data);
}

namespace {

// Where the first scan header has named its components. The three bytes that end it
// (spectral selection and approximation) mean nothing to a sequential scan, so a cut after
// this point leaves a sequential decoder nothing to refuse but its data.
size_t firstScanComponentsEnd(const Bytes& jpeg)
{
    const Bytes sos{0xFF, 0xDA};
    const size_t at = size_t(std::search(jpeg.begin(), jpeg.end(), sos.begin(), sos.end()) - jpeg.begin());
    // An SOS segment is FF DA, a two-byte length, the component count Ns at offset 4, then two
    // bytes per component, so Ss starts at 5 + 2 * Ns. For one component with FF DA at 100 the
    // result is 107. The stream must contain FF DA.
    return at + 5 + 2 * size_t(jpeg[at + 4]);
}

bool isEntropyFailure(JpegError error)
{
    // The two codes that report a failure in entropy-coded data rather than in the headers.
    return error == JpegError::kCorruptEntropyData || error == JpegError::kBadRestartMarker;
}

} // namespace

TEST(JpegOracle, TruncationAtEveryOffsetNeverCrashes)
{
    REQUIRE_TOOLS();
    const Image img = makeImage(24, 20, 3, 8);
    struct Variant {
        const char* options;
        bool sequential;
    };
    int variant = 0;
    // Three encodings: 2x2-sampled sequential, progressive, and sequential with a restart every
    // MCU.
    for (const Variant& v : {Variant{"-quality 70 -sample 2x2,1x1,1x1", true},
             Variant{"-quality 70 -progressive", false}, Variant{"-quality 70 -restart 1B", true}}) {
        const Bytes whole = readFile(encode(img, "trunc" + std::to_string(variant++), v.options));
        const size_t scanStart = firstScanComponentsEnd(whole);
        // Every prefix is decoded, from the empty one up to one byte short of the whole file.
        for (size_t n = 0; n < whole.size(); ++n) {
            Decoded d;
            decodeWithCode(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)), 4, d);
            // Past the end the stream reads FF D9 ...: entropy decoding takes that as data,
            // so a cut may decode or fail, but never crashes or fails silently.
            if (d.pixels.data) {
                // A decode that succeeds must still produce the full 24 x 20 RGBA image.
                EXPECT_EQ(d.pixels.length, size_t(24 * 20 * 4));
                continue;
            }
            EXPECT_NE(d.error, JpegError::kNone) << n;
            // The failure must be a known code with its own text, not the fallback used for
            // unknown numbers.
            EXPECT_NE(std::string(describe(d.error)), "unknown JPEG error") << n;
            // A cut in the headers is a header failure; in the data of a sequential scan, a
            // failure of the data.
            const bool inData = n >= scanStart;
            // Progressive cuts in the data are not classified: such a file holds several scans, so
            // a cut past the first scan header can still land in a later header.
            if (v.sequential || !inData) {
                EXPECT_EQ(isEntropyFailure(d.error), inData)
                    << v.options << ", cut at " << n << ": " << describe(d.error);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hand-made streams

namespace {

// Packs bits most significant first. Each full byte is appended, followed by a stuffed 0x00
// whenever it is 0xFF, so the decoder never takes data for a marker.
struct BitWriter {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t bits, int count)
    {
        // Bits go out from the highest of count downward, so put(2, 2) writes 1 then 0.
        for (int i = count - 1; i >= 0; --i) {
            acc = (acc << 1) | ((bits >> i) & 1);
            if (++n == 8)
                flushByte();
        }
    }
    void flushByte()
    {
        out.push_back(uint8_t(acc));
        if (uint8_t(acc) == 0xFF)
            out.push_back(0);
        acc = 0;
        n = 0;
    }
    Bytes finish()
    {
        // A partial last byte is padded with 1 bits: four written bits 0000 become 0x0F.
        while (n != 0)
            put(1, 1);
        return out;
    }
};

// Appends FF, the marker code and a big-endian length that counts its own two bytes plus the
// payload, so a 3-byte payload gets length 5.
void segment(Bytes& b, uint8_t marker, const Bytes& payload)
{
    b.push_back(0xFF);
    b.push_back(marker);
    const size_t len = payload.size() + 2;
    b.push_back(uint8_t(len >> 8));
    b.push_back(uint8_t(len));
    b.insert(b.end(), payload.begin(), payload.end());
}

// One DHT table from (length, symbol) pairs given in canonical order.
Bytes dhtTable(uint8_t classAndId, const std::vector<std::pair<int, uint8_t>>& codes)
{
    // The class/id byte, then how many codes each length from 1 to 16 has, then the symbols. For
    // {{1, 0x00}, {2, 0x0A}} the counts start 1, 1 and the canonical codes are "0" and "10".
    Bytes t{classAndId};
    uint8_t counts[16] = {};
    // Each length must lie in 1..16 to index counts.
    for (auto& c : codes)
        ++counts[c.first - 1];
    t.insert(t.end(), counts, counts + 16);
    for (auto& c : codes)
        t.push_back(c.second);
    return t;
}

// A small grey (or colour) baseline stream whose pieces the tests replace.
struct Stream {
    // By default one 8x8 grey component with 1x1 sampling, which is a single block.
    int w = 8, h = 8, comps = 1;
    // Marker code of the frame segment; tests switch it to 0xC2 for progressive or to unsupported
    // frame types.
    uint8_t sof = 0xC0;
    uint8_t sampling0 = 0x11;
    bool progressive = false;
    Bytes beforeFrame; // extra segments after SOI
    // Table 0 at 8-bit precision, every entry 1, so decoded coefficients reach the transform
    // unscaled.
    Bytes dqt = [] {
        Bytes q{0x00};
        q.insert(q.end(), 64, 1);
        return q;
    }();
    Bytes sofPayload; // when not empty, replaces the generated one
    // DC: one code "0" for size 0. AC: "0" = EOB, "10" = ZRL (0xF0), "110" = 0xF1, "1110" = 0xE1,
    // "11110" = 0x01.
    Bytes dht = [] {
        // Both tables use id 0, the selector the generated SOS names.
        Bytes d = dhtTable(0x00, {{1, 0x00}});
        const Bytes ac = dhtTable(0x10, {{1, 0x00}, {2, 0xF0}, {3, 0xF1}, {4, 0xE1}, {5, 0x01}});
        d.insert(d.end(), ac.begin(), ac.end());
        return d;
    }();
    Bytes beforeScan; // extra segments before SOS
    Bytes sosPayload; // when not empty, replaces the generated one
    Bytes data; // entropy-coded data; empty: every block is DC 0 and EOB
    Bytes afterScan; // bytes after the data, before EOI
    bool eoi = true;

    Bytes build() const
    {
        // Segments are laid out in a fixed order: SOI, beforeFrame, DQT, SOF, DHT, beforeScan,
        // SOS, data, afterScan, then EOI if eoi is set.
        Bytes b{0xFF, 0xD8};
        b.insert(b.end(), beforeFrame.begin(), beforeFrame.end());
        segment(b, 0xDB, dqt);
        if (!sofPayload.empty()) {
            segment(b, sof, sofPayload);
        } else {
            // Generated SOF: precision 8, big-endian height and width, the count, then per
            // component id c + 1, its sampling (sampling0 for the first, 0x11 for the rest) and
            // quant table 0.
            Bytes f{8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), uint8_t(comps)};
            for (int c = 0; c < comps; ++c) {
                f.push_back(uint8_t(c + 1));
                f.push_back(c == 0 ? sampling0 : 0x11);
                f.push_back(0);
            }
            segment(b, sof, f);
        }
        segment(b, 0xC4, dht);
        b.insert(b.end(), beforeScan.begin(), beforeScan.end());
        if (!sosPayload.empty()) {
            segment(b, 0xDA, sosPayload);
        } else {
            // Generated SOS: every component with DC/AC selectors 0/0, then Ss 0, Se 63 and Ah/Al
            // 0, as a baseline scan has.
            Bytes s{uint8_t(comps)};
            for (int c = 0; c < comps; ++c) {
                s.push_back(uint8_t(c + 1));
                s.push_back(0x00);
            }
            s.insert(s.end(), {0, 63, 0});
            segment(b, 0xDA, s);
        }
        if (data.empty()) {
            BitWriter bw;
            // Two zero bits per block: DC code "0" for size 0, then AC "0" for end of block. The
            // count assumes 1x1 sampling; a 9x3 grey image is 2 blocks, 4 bits, padded to 0x0F.
            const int blocks = ((w + 7) / 8) * ((h + 7) / 8) * comps;
            for (int i = 0; i < blocks; ++i)
                bw.put(0, 2);
            const Bytes d = bw.finish();
            b.insert(b.end(), d.begin(), d.end());
        } else {
            b.insert(b.end(), data.begin(), data.end());
        }
        b.insert(b.end(), afterScan.begin(), afterScan.end());
        if (eoi)
            b.insert(b.end(), {0xFF, 0xD9});
        return b;
    }
};

// Concatenates (code, bit count) pairs into one bit stream, stuffed and padded to a whole byte by
// BitWriter.
Bytes entropy(const std::vector<std::pair<uint32_t, int>>& codes)
{
    BitWriter bw;
    for (auto& c : codes)
        bw.put(c.first, c.second);
    return bw.finish();
}

} // namespace

TEST(JpegStreams, MinimalStreamDecodesToMidGrey)
{
    Stream s;
    s.w = 9;
    s.h = 3;
    Decoded d;
    // 9x3 needs two blocks, both with all-zero coefficients, so every sample is the level shift,
    // 128. The output is cropped to 9 * 3 = 27 bytes.
    decodeWithCode(s.build(), -1, d);
    ASSERT_NE(d.pixels.data, nullptr) << describe(d.error);
    EXPECT_EQ(d.pixels.length, size_t(27));
    for (size_t i = 0; i < d.pixels.length; ++i)
        ASSERT_EQ(d.pixels.data[i], 128);

    // A 16-bit quantisation table (258), and a DC difference of 1 that uses it:
    // ((258 + 4) >> 3) + 128 = 160.
    s.dqt = {0x10};
    // Precision nibble 1 makes the table 64 big-endian 16-bit entries, each 0x0102 = 258.
    for (int i = 0; i < 64; ++i)
        s.dqt.insert(s.dqt.end(), {0x01, 0x02});
    // DC codes "0" for size 0 and "10" for size 1.
    s.dht = dhtTable(0x00, {{1, 0x00}, {2, 0x01}});
    const Bytes ac = dhtTable(0x10, {{1, 0x00}});
    s.dht.insert(s.dht.end(), ac.begin(), ac.end());
    s.w = s.h = 8;
    // "10" selects size 1, the bit 1 gives difference +1, and AC "0" ends the block.
    s.data = entropy({{2, 2}, {1, 1}, {0, 1}});
    Decoded q;
    decodeWithCode(s.build(), 1, q);
    ASSERT_NE(q.pixels.data, nullptr) << describe(q.error);
    EXPECT_EQ(q.pixels.data[0], 160);
}

TEST(JpegStreams, ColourSaturatesAndFollowsTheConversionTables)
{
    // One h1v1 MCU: Y and Cr at DC 1016 (samples 255), Cb at DC 0 (128). DC codes: "0" size 0,
    // "10" size 10; AC: "0" end of block.
    Stream s;
    s.comps = 3;
    // DC codes "0" for size 0 and "10" for size 10.
    s.dht = dhtTable(0x00, {{1, 0x00}, {2, 0x0A}});
    const Bytes ac = dhtTable(0x10, {{1, 0x00}});
    s.dht.insert(s.dht.end(), ac.begin(), ac.end());
    // Twelve bits: code "10" followed by 1016 in 10 bits. Its top bit is set, so the value reads
    // as positive.
    const std::pair<uint32_t, int> dc1016{(2u << 10) | 1016u, 12}, dc0{0, 1}, eob{0, 1};
    // Blocks come in frame order Y, Cb, Cr, one each in the single MCU.
    s.data = entropy({dc1016, eob, dc0, eob, dc1016, eob});
    Decoded rgba, grey;
    decodeWithCode(s.build(), 4, rgba);
    decodeWithCode(s.build(), 1, grey);
    ASSERT_TRUE(rgba.pixels.data && grey.pixels.data) << describe(rgba.error);
    // R = 255 + 178 saturates; G = 255 + ((32768 - 46802 * 127) >> 16) = 164; B = 255 + 0.
    const uint8_t expected[4] = {255, 164, 255, 255};
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(std::memcmp(rgba.pixels.data + i * 4, expected, 4), 0) << i;
        // Grey is derived from the colour result by the same weights: (19595 * 255 + 38470 * 164 +
        // 7471 * 255 + 32768) >> 16.
        ASSERT_EQ(grey.pixels.data[i], (19595 * 255 + 38470 * 164 + 7471 * 255 + 32768) >> 16);
    }
}

TEST(JpegStreams, HeaderFailuresHaveTheirCodes)
{
    struct Case {
        const char* what;
        JpegError code;
        std::function<void(Stream&)> edit;
    };
    // Turns a brace list into Bytes for sofPayload.
    auto sof = [](std::initializer_list<uint8_t> p) { return Bytes(p); };
    const std::vector<Case> cases = {
        {"SOF3 lossless", JpegError::kUnsupportedFrameType, [](Stream& s) { s.sof = 0xC3; }},
        {"SOF5 hierarchical", JpegError::kUnsupportedFrameType, [](Stream& s) { s.sof = 0xC5; }},
        {"SOF9 arithmetic", JpegError::kArithmeticCoding, [](Stream& s) { s.sof = 0xC9; }},
        {"SOF10", JpegError::kUnsupportedFrameType, [](Stream& s) { s.sof = 0xCA; }},
        {"DAC segment", JpegError::kArithmeticCoding,
            [](Stream& s) {
                // DAC, which defines arithmetic-coding conditioning, placed right after SOI.
                segment(s.beforeFrame, 0xCC, {0x00, 0x10});
            }},
        {"12-bit", JpegError::kBadPrecision,
            [sof](Stream& s) {
                // SOF payload layout: precision, height (2 bytes), width (2 bytes), count, then
                // id, sampling and quant table per component.
                s.sofPayload = sof({12, 0, 8, 0, 8, 1, 1, 0x11, 0});
            }},
        {"height 0", JpegError::kBadHeight,
            [sof](Stream& s) {
                s.sofPayload = sof({8, 0, 0, 0, 8, 1, 1, 0x11, 0});
            }},
        {"height 16385", JpegError::kBadHeight,
            [sof](Stream& s) {
                // 0x40 0x01 is 16385, one above 16384.
                s.sofPayload = sof({8, 0x40, 1, 0, 8, 1, 1, 0x11, 0});
            }},
        {"width 0", JpegError::kBadWidth,
            [sof](Stream& s) {
                s.sofPayload = sof({8, 0, 8, 0, 0, 1, 1, 0x11, 0});
            }},
        {"width 16385", JpegError::kBadWidth,
            [sof](Stream& s) {
                s.sofPayload = sof({8, 0, 8, 0x40, 1, 1, 1, 0x11, 0});
            }},
        {"5 components", JpegError::kTooManyComponents,
            [sof](Stream& s) {
                // A count of 5 with no component entries after it.
                s.sofPayload = sof({8, 0, 8, 0, 8, 5});
            }},
        {"SOF length", JpegError::kBadSofLength,
            [sof](Stream& s) {
                // A valid one-component payload plus one extra byte.
                s.sofPayload = sof({8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0});
            }},
        {"2 components", JpegError::kUnsupportedComponentCount,
            [sof](Stream& s) {
                s.sofPayload = sof({8, 0, 8, 0, 8, 2, 1, 0x11, 0, 2, 0x11, 0});
            }},
        {"4 components (CMYK)", JpegError::kUnsupportedComponentCount,
            [sof](Stream& s) {
                s.sofPayload = sof({8, 0, 8, 0, 8, 4, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0});
            }},
        {"grey 2x1", JpegError::kUnsupportedSampling, [](Stream& s) { s.sampling0 = 0x21; }},
        {"luma 3x1", JpegError::kUnsupportedSampling,
            [](Stream& s) {
                s.comps = 3;
                s.sampling0 = 0x31;
            }},
        {"chroma 2x1", JpegError::kUnsupportedSampling,
            [sof](Stream& s) {
                // Chroma with 2x1 sampling while luma is 1x1.
                s.sofPayload = sof({8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x21, 0, 3, 0x11, 0});
            }},
        {"APP length 1", JpegError::kBadVariableMarker,
            [](Stream& s) {
                // A length of 1 is below the two bytes the length field itself occupies.
                s.beforeFrame = {0xFF, 0xE0, 0x00, 0x01};
            }},
        {"DRI length 5", JpegError::kBadDriLength,
            [](Stream& s) {
                // A three-byte DRI payload gives length 5 where 4 is required.
                segment(s.beforeFrame, 0xDD, {0, 1, 0});
            }},
        {"DHT length 1", JpegError::kBadDhtMarker,
            [](Stream& s) {
                s.beforeFrame = {0xFF, 0xC4, 0x00, 0x01};
            }},
        {"DHT cut short", JpegError::kBadDhtMarker,
            [](Stream& s) {
                // Removes the last two AC symbols and adds a zero byte, so the table ends one
                // symbol short of its counts while the segment length still fits.
                s.dht.pop_back();
                s.dht.pop_back();
                s.dht.push_back(0);
            }},
        {"DHT counts above 255", JpegError::kBadDhtCounts,
            [](Stream& s) {
                Bytes t{0x00};
                // Sixteen lengths with 16 codes each sum to 256.
                t.insert(t.end(), 16, 16);
                t.insert(t.end(), 256, 0);
                s.dht = t;
            }},
        {"DHT over-subscribed", JpegError::kBadDhtCounts,
            [](Stream& s) {
                // Three codes of length 1, where only two exist.
                s.dht = dhtTable(0x00, {{1, 0}, {1, 1}, {1, 2}});
            }},
        {"DHT slot 8", JpegError::kBadDhtIndex,
            [](Stream& s) {
                // Class nibble 1, id nibble 4.
                s.dht = dhtTable(0x14, {{1, 0}});
            }},
        {"DQT length 1", JpegError::kBadDqtMarker,
            [](Stream& s) {
                s.beforeFrame = {0xFF, 0xDB, 0x00, 0x01};
            }},
        {"DQT table 4", JpegError::kBadDqtTable, [](Stream& s) { s.dqt[0] = 0x04; }},
        {"DQT cut short", JpegError::kBadDqtLength, [](Stream& s) { s.dqt[0] = 0x10; }},
        {"SOS count 0", JpegError::kBadSosLength,
            [](Stream& s) {
                // Scan component count 0.
                s.sosPayload = {0, 0, 63, 0};
            }},
        {"SOS count 5", JpegError::kBadSosLength,
            [](Stream& s) {
                // Scan component count 5.
                s.sosPayload = {5, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 63, 0};
            }},
        {"SOS length", JpegError::kBadSosLength,
            [](Stream& s) {
                // A valid single-component scan plus one trailing byte.
                s.sosPayload = {1, 1, 0, 0, 63, 0, 0};
            }},
        {"SOS names a component twice", JpegError::kBadSosLength,
            [](Stream& s) {
                s.comps = 3;
                // Three entries naming ids 1, 1 and 2.
                s.sosPayload = {3, 1, 0, 1, 0, 2, 0, 0, 63, 0};
            }},
        {"SOS unknown component", JpegError::kUnknownSosComponent,
            [](Stream& s) {
                // Id 9 is not in the frame.
                s.sosPayload = {1, 9, 0, 0, 63, 0};
            }},
        {"TEM marker", JpegError::kUnexpectedMarker,
            [](Stream& s) {
                // FF 01 (TEM) between the tables and the scan.
                s.beforeScan = {0xFF, 0x01};
            }},
        {"RST marker in headers", JpegError::kUnexpectedMarker,
            [](Stream& s) {
                s.beforeScan = {0xFF, 0xD3};
            }},
        {"JPG marker", JpegError::kUnexpectedMarker,
            [](Stream& s) {
                s.beforeScan = {0xFF, 0xC8};
            }},
        {"SOF where a scan is due", JpegError::kUnexpectedMarker,
            [](Stream& s) {
                s.beforeScan = {0xFF, 0xC0};
            }},
        {"no scan", JpegError::kUnexpectedMarker,
            [](Stream& s) {
                s.sosPayload = {};
                s.beforeScan = {0xFF, 0xD9};
            }},
        {"undefined quantisation table", JpegError::kUndefinedQuantTable, [](Stream& s) { s.dqt[0] = 0x01; }},
        {"undefined AC table", JpegError::kUndefinedHuffTable,
            [](Stream& s) {
                // AC selector 2, while only table 0 of each class is defined.
                s.sosPayload = {1, 1, 0x02, 0, 63, 0};
            }},
        {"DC selector above 7", JpegError::kUndefinedHuffTable,
            [](Stream& s) {
                // 0x80: DC selector 8.
                s.sosPayload = {1, 1, 0x80, 0, 63, 0};
            }},
        {"AC selector above 3", JpegError::kUndefinedHuffTable,
            [](Stream& s) {
                // 0x04: AC selector 4.
                s.sosPayload = {1, 1, 0x04, 0, 63, 0};
            }},
    };
    for (const Case& c : cases) {
        Stream s;
        c.edit(s);
        // For this case the built stream is cut at the first SOS and closed with EOI, so the
        // decoder meets end of image before any scan.
        if (std::string(c.what) == "no scan") {
            // Headers end in EOI right after the tables.
            Bytes b = s.build();
            const Bytes sos{0xFF, 0xDA};
            auto at = std::search(b.begin(), b.end(), sos.begin(), sos.end());
            b.erase(at, b.end());
            b.insert(b.end(), {0xFF, 0xD9});
            EXPECT_EQ(errorOf(b), c.code) << c.what;
            continue;
        }
        EXPECT_EQ(errorOf(s.build()), c.code) << c.what;
    }
}

TEST(JpegStreams, SequentialScanOrderDoesNotChangeThePixels)
{
    // One 8 x 8 colour MCU; each block a 7-bit DC value (code "10") and end-of-block.
    const int dc[3] = {100, 70, 120};
    // Builds the headers once, cuts everything from the first SOS, then appends one SOS segment
    // and its entropy data per listed scan, and finally EOI.
    auto build = [&dc](std::vector<std::vector<int>> scans) {
        Stream s;
        s.comps = 3;
        s.dht = dhtTable(0x00, {{1, 0x00}, {2, 0x07}});
        const Bytes ac = dhtTable(0x10, {{1, 0x00}});
        s.dht.insert(s.dht.end(), ac.begin(), ac.end());
        Bytes whole = s.build();
        // Keep the headers up to SOS; write our own scans.
        const Bytes sos{0xFF, 0xDA};
        whole.erase(std::search(whole.begin(), whole.end(), sos.begin(), sos.end()), whole.end());
        for (const std::vector<int>& scan : scans) {
            Bytes header{uint8_t(scan.size())};
            std::vector<std::pair<uint32_t, int>> codes;
            for (int c : scan) {
                header.insert(header.end(), {uint8_t(c + 1), 0x00});
                // Per block: "10" selects DC size 7, seven bits of value, then EOB. 100, 70 and
                // 120 are all at least 64, so each reads as positive.
                codes.insert(codes.end(), {{2, 2}, {uint32_t(dc[c]), 7}, {0, 1}});
            }
            header.insert(header.end(), {0, 63, 0});
            segment(whole, 0xDA, header);
            const Bytes data = entropy(codes);
            whole.insert(whole.end(), data.begin(), data.end());
        }
        whole.insert(whole.end(), {0xFF, 0xD9});
        return whole;
    };
    const Bytes frameOrder = build({{0, 1, 2}});
    Decoded reference;
    decodeWithCode(frameOrder, 3, reference);
    ASSERT_NE(reference.pixels.data, nullptr) << describe(reference.error);
    // R and B must differ, so a mix-up between components would show.
    ASSERT_NE(reference.at(0, 0, 0, 3), reference.at(0, 0, 2, 3)); // a colour, not grey

    for (const auto& scans :
        std::vector<std::vector<std::vector<int>>>{{{2, 0, 1}}, {{0}, {1}, {2}}, {{2}, {1}, {0}}, {{1, 2}, {0}}}) {
        Decoded d;
        decodeWithCode(build(scans), 3, d);
        ASSERT_NE(d.pixels.data, nullptr) << describe(d.error);
        ASSERT_EQ(d.pixels.length, reference.pixels.length);
        EXPECT_EQ(std::memcmp(d.pixels.data, reference.pixels.data, d.pixels.length), 0)
            << scans.size() << " scans, first names " << scans[0].size() << " components";
    }
}

TEST(JpegStreams, EveryFailureCodeKeepsItsNumberAndHasItsOwnText)
{
    // The numbers are the decoder's long-standing codes.
    const std::pair<JpegError, int> codes[] = {
        {JpegError::kNone, 0},
        {JpegError::kBadDhtCounts, -256},
        {JpegError::kBadDhtIndex, -255},
        {JpegError::kBadDhtMarker, -254},
        {JpegError::kBadDqtMarker, -253},
        {JpegError::kBadDqtTable, -252},
        {JpegError::kBadPrecision, -251},
        {JpegError::kBadHeight, -250},
        {JpegError::kBadWidth, -249},
        {JpegError::kTooManyComponents, -248},
        {JpegError::kBadSofLength, -247},
        {JpegError::kBadVariableMarker, -246},
        {JpegError::kBadDriLength, -245},
        {JpegError::kBadSosLength, -244},
        {JpegError::kUnknownSosComponent, -243},
        {JpegError::kArithmeticCoding, -241},
        {JpegError::kUnexpectedMarker, -240},
        {JpegError::kNotJpeg, -239},
        {JpegError::kUnsupportedFrameType, -238},
        {JpegError::kBadDqtLength, -237},
        {JpegError::kUndefinedQuantTable, -235},
        {JpegError::kUndefinedHuffTable, -234},
        {JpegError::kUnsupportedComponentCount, -232},
        {JpegError::kUnsupportedSampling, -231},
        {JpegError::kCorruptEntropyData, -230},
        {JpegError::kBadRestartMarker, -229},
        {JpegError::kBadSpectral, -227},
        {JpegError::kBadSuccessiveApproximation, -226},
        {JpegError::kReadFailed, -225},
        {JpegError::kOutOfMemory, -224},
        {JpegError::kBadRequest, -1},
    };
    // -228 falls in a gap of the list, as do -233, -236 and -242, and must give the fallback text.
    const std::string unknown = describe(JpegError(-228));
    EXPECT_EQ(unknown, "unknown JPEG error");
    std::vector<std::string> texts;
    for (const auto& [code, number] : codes) {
        EXPECT_EQ(int(code), number);
        const std::string text = describe(code);
        EXPECT_NE(text, unknown) << number;
        // No two codes may share a text.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
}

TEST(JpegStreams, StartOfImageSearch)
{
    // The default 8x8 grey stream.
    const Bytes good = Stream{}.build();
    auto withJunk = [&good](size_t junk, uint8_t fill) {
        Bytes b(junk, fill);
        b.insert(b.end(), good.begin(), good.end());
        return b;
    };
    // The tests set the limit on junk before SOI between 4095 and 4096 bytes.
    EXPECT_EQ(errorOf(withJunk(4095, 0x12)), JpegError::kNone);
    EXPECT_EQ(errorOf(withJunk(4096, 0x12)), JpegError::kNotJpeg);
    Bytes eoiInJunk = withJunk(10, 0x12);
    // FF D9 inside the junk ends the search with kNotJpeg.
    eoiInJunk[3] = 0xFF;
    eoiInJunk[4] = 0xD9;
    EXPECT_EQ(errorOf(eoiInJunk), JpegError::kNotJpeg);
    EXPECT_EQ(errorOf(Bytes{}), JpegError::kNotJpeg);
    EXPECT_EQ(errorOf(Bytes{0xFF, 0xD8}), JpegError::kUnsupportedFrameType); // the fill reads as EOI
    Bytes notFollowedByMarker = withJunk(3, 0x12);
    // Three junk bytes, SOI at offsets 3 and 4, then a zero byte inserted at 5, so SOI is not
    // followed by a marker.
    notFollowedByMarker.insert(notFollowedByMarker.begin() + 5, 0x00);
    EXPECT_EQ(errorOf(notFollowedByMarker), JpegError::kNotJpeg);
}

TEST(JpegStreams, EntropyLimits)
{
    // AC codes: "0" EOB, "10" ZRL, "110" 0xF1 (+1 bit), "1110" 0xE1 (+1 bit), "11110" 0x01 (+1 bit).
    const std::pair<uint32_t, int> dc0{0, 1}, eob{0, 1}, zrl{2, 2}, f1{0xD, 4}, e1{0x1D, 5};
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, int>> codes;
        JpegError code;
    };
    // After DC the index starts at 1. Each f1 advances 16, putting coefficients at 16, 32, 48 and
    // then 64, one past the block. Three ZRLs reach 49 and a fourth would end at 65. Two ZRLs, e1
    // at 47, then ZRL ends exactly at 64. Three f1 and e1 end at 63.
    const Case cases[] = {
        {"run past the block", {dc0, f1, f1, f1, f1, eob}, JpegError::kCorruptEntropyData},
        {"ZRL at 49", {dc0, zrl, zrl, zrl, zrl, eob}, JpegError::kCorruptEntropyData},
        {"ZRL at 48", {dc0, zrl, zrl, e1, zrl}, JpegError::kNone},
        {"run to 63", {dc0, f1, f1, f1, e1, eob}, JpegError::kNone},
    };
    for (const Case& c : cases) {
        Stream s;
        s.data = entropy(c.codes);
        EXPECT_EQ(errorOf(s.build()), c.code) << c.what;
    }
}

TEST(JpegStreams, RestartMarkers)
{
    Stream s;
    // With eight-pixel height and 1x1 sampling each block is one MCU.
    s.w = 24; // three blocks, one MCU each
    // DRI payload 0, 1: a restart after every MCU.
    segment(s.beforeScan, 0xDD, {0, 1});
    auto withMarkers = [&s](uint8_t first, uint8_t second) {
        // Each 0x3F is "00" (DC size 0, EOB) padded with six 1 bits. The markers must run in
        // order, RST0 then RST1.
        Bytes d{0x3F, 0xFF, first, 0x3F, 0xFF, second, 0x3F};
        s.data = d;
        return s.build();
    };
    EXPECT_EQ(errorOf(withMarkers(0xD0, 0xD1)), JpegError::kNone);
    EXPECT_EQ(errorOf(withMarkers(0xD1, 0xD2)), JpegError::kBadRestartMarker);
    EXPECT_EQ(errorOf(withMarkers(0xD0, 0xD0)), JpegError::kBadRestartMarker);
    // Cut inside the entropy data: without restarts the image still decodes to full size
    // (with these tables the fill bytes decode as end-of-block), with restarts it fails at
    // the first missing marker.
    s.data = {0x3F};
    s.eoi = false;
    // Only the first MCU's byte is present and no marker follows it.
    EXPECT_EQ(errorOf(s.build()), JpegError::kBadRestartMarker);
    s.beforeScan.clear();
    // Without DRI, 64 x 64 needs 64 blocks from one data byte.
    s.w = 64;
    s.h = 64;
    Decoded d;
    decodeWithCode(s.build(), 1, d);
    ASSERT_NE(d.pixels.data, nullptr) << describe(d.error);
    EXPECT_EQ(d.pixels.length, size_t(64 * 64));
}

TEST(JpegStreams, ProgressiveScanChecks)
{
    auto progressive = [](Bytes sos) {
        Stream s;
        s.sof = 0xC2;
        s.sosPayload = std::move(sos);
        s.data = {0x00};
        return s.build();
    };
    // Se below Ss; then Se of 64; then a DC scan with Se 5; then Ah 2 with Al 0; then a valid DC
    // refinement with Ah 1, Al 0.
    EXPECT_EQ(errorOf(progressive({1, 1, 0x00, 5, 2, 0x00})), JpegError::kBadSpectral);
    EXPECT_EQ(errorOf(progressive({1, 1, 0x00, 1, 64, 0x00})), JpegError::kBadSpectral);
    EXPECT_EQ(errorOf(progressive({1, 1, 0x00, 0, 5, 0x00})), JpegError::kBadSpectral);
    EXPECT_EQ(errorOf(progressive({1, 1, 0x00, 0, 0, 0x20})), JpegError::kBadSuccessiveApproximation);
    EXPECT_EQ(errorOf(progressive({1, 1, 0x00, 0, 0, 0x10})), JpegError::kNone);
    // A DC refinement still needs its (unused) DC table.
    EXPECT_EQ(errorOf(progressive({1, 1, 0x30, 0, 0, 0x10})), JpegError::kUndefinedHuffTable);

    Stream colour;
    colour.comps = 3;
    colour.sof = 0xC2;
    // Two components in an AC scan (bands 1..63).
    colour.sosPayload = {2, 1, 0, 2, 0, 1, 63, 0};
    colour.data = {0x00};
    EXPECT_EQ(errorOf(colour.build()), JpegError::kBadSpectral);

    // Corrupt progressive entropy data: a DC size above 15, a refinement size other than 1,
    // a ZRL run past the block end (three are still inside it).
    auto withTables = [](Bytes dht, Bytes sos, Bytes data) {
        Stream s;
        s.sof = 0xC2;
        s.dht = std::move(dht);
        s.sosPayload = std::move(sos);
        s.data = std::move(data);
        return s.build();
    };
    // DC "0" for size 0, AC "0" for symbol 0x02 (run 0, size 2).
    Bytes dcSize2Ac = dhtTable(0x00, {{1, 0x00}});
    const Bytes size2 = dhtTable(0x10, {{1, 0x02}});
    dcSize2Ac.insert(dcSize2Ac.end(), size2.begin(), size2.end());
    // The only DC symbol is 16.
    EXPECT_EQ(errorOf(withTables(dhtTable(0x00, {{1, 0x10}}), {1, 1, 0x00, 0, 0, 0x00}, {0x00})),
        JpegError::kCorruptEntropyData);
    // An AC refinement (Ah 1) meets size 2; the same table passes in a first scan.
    EXPECT_EQ(errorOf(withTables(dcSize2Ac, {1, 1, 0x00, 1, 63, 0x10}, {0x00})), JpegError::kCorruptEntropyData);
    EXPECT_EQ(errorOf(withTables(dcSize2Ac, {1, 1, 0x00, 1, 63, 0x00}, {0x00})), JpegError::kNone);
    const Bytes defaultTables = Stream{}.dht;
    const std::pair<uint32_t, int> zrl{2, 2}, eob{0, 1};
    // Four ZRLs from index 1 reach 17, 33, 49 and then past 63; three ZRLs and EOB stay inside.
    EXPECT_EQ(errorOf(withTables(defaultTables, {1, 1, 0x00, 1, 63, 0x00}, entropy({zrl, zrl, zrl, zrl}))),
        JpegError::kCorruptEntropyData);
    EXPECT_EQ(
        errorOf(withTables(defaultTables, {1, 1, 0x00, 1, 63, 0x00}, entropy({zrl, zrl, zrl, eob}))), JpegError::kNone);

    // Only a DC scan of luma: the chroma components are in no scan and decode as zero.
    colour.sosPayload = {1, 1, 0, 0, 0, 0};
    Decoded d;
    decodeWithCode(colour.build(), 3, d);
    ASSERT_NE(d.pixels.data, nullptr) << describe(d.error);
    // Luma DC 0 and chroma never decoded leave mid-grey, so R is 128.
    EXPECT_EQ(d.pixels.data[0], 128);
}

TEST(JpegStreams, ReadCallbackFailures)
{
    const Bytes good = Stream{}.build();
    struct Bad {
        int result;
    };
    // Negative counts and 9000 are all reported as kReadFailed.
    for (int result : {-1, -7, 9000}) {
        Bad bad{result};
        auto cb = [](uint8_t*, int, bool*, void* user) { return static_cast<Bad*>(user)->result; };
        int w, h, c;
        JpegError error;
        const JpegPixels p = decompressJpegImageFromStream(cb, &bad, w, h, c, -1, error);
        EXPECT_EQ(p.data, nullptr);
        EXPECT_EQ(error, JpegError::kReadFailed) << result;
    }
    int w, h, c;
    // The overload without an error argument also returns null for a null callback.
    EXPECT_EQ(decompressJpegImageFromStream(nullptr, nullptr, w, h, c).data, nullptr);
    JpegError noCallback = JpegError::kNone;
    EXPECT_EQ(decompressJpegImageFromStream(nullptr, nullptr, w, h, c, -1, noCallback).data, nullptr);
    EXPECT_EQ(noCallback, JpegError::kBadRequest);

    // A source that runs dry without raising the end flag ends the stream instead of being
    // asked again for ever.
    struct Quiet {
        const Bytes* data;
        size_t position;
    };
    // Never sets endOfStream; after the last byte it keeps returning 0.
    auto quiet = [](uint8_t* destination, int maxBytes, bool*, void* user) {
        auto* q = static_cast<Quiet*>(user);
        const size_t n = std::min(size_t(maxBytes), q->data->size() - q->position);
        std::memcpy(destination, q->data->data() + q->position, n);
        q->position += n;
        return int(n);
    };
    Quiet source{&good, 0};
    JpegError error = JpegError::kBadRequest;
    const JpegPixels p = decompressJpegImageFromStream(quiet, &source, w, h, c, -1, error);
    EXPECT_EQ(error, JpegError::kNone);
    ASSERT_NE(p.data, nullptr);
    // The default 8x8 grey stream gives 64 bytes.
    EXPECT_EQ(p.length, size_t(64));
    std::free(p.data);
}

// ---------------------------------------------------------------------------------------------
// Inverse DCT

namespace {

// The transform written out plainly in wide arithmetic: every row, then every column, no
// shortcuts.
void referenceIdct(const int16_t* in, uint8_t* out)
{
    // One 8-point pass. The even part comes from x0, x2, x4 and x6, the odd part from x1, x3, x5
    // and x7, and the outputs are sums and differences of the two halves.
    auto pass = [](const int64_t* x, int64_t* o) {
        const int64_t z1 = (x[2] + x[6]) * 4433, t2 = z1 - x[6] * 15137, t3 = z1 + x[2] * 6270;
        const int64_t t0 = (x[0] + x[4]) * 8192, t1 = (x[0] - x[4]) * 8192;
        const int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        const int64_t a0 = x[7], a1 = x[5], a2 = x[3], a3 = x[1];
        const int64_t b5 = (a0 + a1 + a2 + a3) * 9633;
        const int64_t c1 = (a0 + a3) * -7373, c2 = (a1 + a2) * -20995;
        const int64_t c3 = (a0 + a2) * -16069 + b5, c4 = (a1 + a3) * -3196 + b5;
        const int64_t d0 = a0 * 2446 + c1 + c3, d1 = a1 * 16819 + c2 + c4;
        const int64_t d2 = a2 * 25172 + c2 + c3, d3 = a3 * 12299 + c1 + c4;
        const int64_t r[8] = {t10 + d3, t11 + d2, t12 + d1, t13 + d0, t13 - d0, t12 - d1, t11 - d2, t10 - d3};
        std::copy(r, r + 8, o);
    };
    int64_t rows[64];
    for (int r = 0; r < 8; ++r) {
        int64_t x[8], o[8];
        for (int i = 0; i < 8; ++i)
            x[i] = in[r * 8 + i];
        pass(x, o);
        // Row results are rounded and shifted down 11 bits.
        for (int i = 0; i < 8; ++i)
            rows[r * 8 + i] = (o[i] + 1024) >> 11;
    }
    for (int c = 0; c < 8; ++c) {
        int64_t x[8], o[8];
        for (int i = 0; i < 8; ++i)
            x[i] = rows[i * 8 + c];
        pass(x, o);
        // The column pass adds the level shift 128 << 18 and half a step, shifts down 18 bits and
        // clamps to 0..255. For a lone DC 8 the rows give (8 * 8192 + 1024) >> 11 = 32, and the
        // columns give (32 * 8192 + 131072 + 33554432) >> 18 = 129.
        for (int i = 0; i < 8; ++i)
            out[i * 8 + c] = uint8_t(std::clamp<int64_t>((o[i] + (1 << 17) + (int64_t(128) << 18)) >> 18, 0, 255));
    }
}

} // namespace

TEST(JpegIdct, ShortcutsEqualTheFullTransform)
{
    std::mt19937 rng(1);
    for (int round = 0; round < 20000; ++round) {
        // Coefficients go only at zigzag positions below extent, mapped to natural order through
        // gZag, so the extent passed to idct is truthful.
        const int extent = 1 + int(rng() % 64);
        // Mostly realistic magnitudes, sometimes the extremes of 16 bits.
        const int range = round % 5 == 0 ? 65536 : round % 5 == 1 ? 2048 : 256;
        // Every other round leaves most coefficients zero, so that rows holding only their
        // first coefficient (another shortcut) come up often.
        const bool sparse = round % 2 == 1;
        int16_t c[64] = {};
        for (int k = 0; k < extent; ++k)
            if (!sparse || rng() % 4 == 0)
                c[gZag[k]] = int16_t(int(rng() % uint32_t(range)) - range / 2);
        uint8_t fast[64], full[64];
        // The extent-limited transform must match the full 64-coefficient one bit for bit.
        idct(c, fast, extent);
        idct(c, full, 64);
        ASSERT_EQ(std::memcmp(fast, full, 64), 0) << "extent " << extent << " round " << round;
        // Within the magnitudes real images reach, both are the plain transform.
        if (range <= 2048) {
            uint8_t plain[64];
            referenceIdct(c, plain);
            ASSERT_EQ(std::memcmp(full, plain, 64), 0) << "extent " << extent << " round " << round;
        }
    }
}

TEST(JpegIdct, FlatBlocksAndSaturation)
{
    for (int dc : {0, 8, -8, -1024, 1016, 4000, -4000, 32767, -32768}) {
        int16_t c[64] = {};
        c[0] = int16_t(dc);
        uint8_t out[64];
        idct(c, out, 1);
        // For example, -1024 gives (-1020 >> 3) + 128 = 0, and 4000 gives 628, which clamps to
        // 255.
        const int expected = std::clamp(((dc + 4) >> 3) + 128, 0, 255);
        for (uint8_t v : out)
            ASSERT_EQ(v, expected) << dc;
        // Each DC value is also run through the full transform, which must give the same flat
        // block.
        idct(c, out, 64);
        for (uint8_t v : out)
            ASSERT_EQ(v, expected) << dc;
    }
}
