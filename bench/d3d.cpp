// bench_d3d: the virtual 3D device's rasteriser filling a 640x480 back buffer with textured,
// depth-tested triangles (two screen-covering layers of 64x64 texels, 32 strips each), against a
// plain loop writing the same number of 5-6-5 pixels, on each vector path the CPU has, the device's
// own first, on one thread and on the threads it draws with. "-check" draws one frame on each path
// and thread count and prints its hash once when all agree, for the test that holds it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"

namespace {

// H divides evenly by STRIPS, so each strip covers 480 / 32 = 15 whole rows. FRAMES is the number
// of frames averaged in one timing round.
constexpr int W = 640, H = 480, FRAMES = 40, STRIPS = 32;

// Seconds from the steady clock, which never steps back, so only differences between two calls
// mean anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One buffer holds both parts: the vertices from byte 0, then the instructions from offset for
// length bytes. The field vertices is a count, not a size.
struct Stream {
    std::vector<uint8_t> bytes;
    uint32_t vertices = 0, offset = 0, length = 0;
};

void Put(std::vector<uint8_t>& b, const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }

// Vertices of the strips first, then one list of their triangles, a texture state and EXIT.
Stream Build(uint32_t texture) {
    std::vector<PlatD3DTLVertex> v;
    std::vector<PlatD3DTriangle> t;
    for (int layer = 0; layer < 2; layer++)
        for (int s = 0; s < STRIPS; s++) {
            // A strip's y1 is computed exactly as the next strip's y0, so neighbours share an edge
            // without gap or overlap. The second layer has the smaller z, so where smaller is
            // nearer it passes the depth test over the first and both layers cost pixel writes.
            float y0 = (float)H * s / STRIPS, y1 = (float)H * (s + 1) / STRIPS, z = layer ? 0.3f : 0.6f;
            uint16_t b = (uint16_t)v.size();
            // The fourth value, 1/w, falls from 1 at the left to 0.5 at the right, so the texture
            // coordinates need perspective correction. The texture repeats four times across the
            // screen.
            v.push_back({0, y0, z, 1.0f, 0xFFFFFFFF, 0, 0, 0});
            v.push_back({(float)W, y0, z, 0.5f, 0xFFFFFFFF, 0, 4, 0});
            v.push_back({(float)W, y1, z, 0.5f, 0xFFFFFFFF, 0, 4, 1});
            v.push_back({0, y1, z, 1.0f, 0xFFFFFFFF, 0, 0, 1});
            // The two triangles share the diagonal from corner b to b + 2. Two layers of 32 strips
            // make 256 vertices and 128 triangles, well within the 16-bit indices and count.
            t.push_back({b, (uint16_t)(b + 1), (uint16_t)(b + 2), 0});
            t.push_back({b, (uint16_t)(b + 2), (uint16_t)(b + 3), 0});
        }
    Stream s;
    Put(s.bytes, v.data(), v.size() * sizeof v[0]);
    s.vertices = (uint32_t)v.size();
    s.offset = (uint32_t)s.bytes.size();
    // An instruction header is four bytes: opcode, size of one operand, operand count. The literal
    // sizes here and below must match the structures put after each header.
    PlatD3DInstruction ins = {PD3DOP_STATERENDER, 8, 1};
    PlatD3DState st = {PD3DRS_TEXTUREHANDLE, texture};
    Put(s.bytes, &ins, 4);
    Put(s.bytes, &st, 8);
    // The vertices are already in screen coordinates, so they are copied without transformation,
    // and this must come before the triangles that index them.
    ins = {PD3DOP_PROCESSVERTICES, 16, 1};
    PlatD3DProcessVertices pv = {PD3DPROCESSVERTICES_COPY, 0, 0, s.vertices, 0};
    Put(s.bytes, &ins, 4);
    Put(s.bytes, &pv, 16);
    ins = {PD3DOP_TRIANGLE, 8, (uint16_t)t.size()};
    Put(s.bytes, &ins, 4);
    Put(s.bytes, t.data(), t.size() * sizeof t[0]);
    ins = {PD3DOP_EXIT, 0, 0};
    Put(s.bytes, &ins, 4);
    s.length = (uint32_t)s.bytes.size() - s.offset;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    PlatDD* dd = nullptr;
    if (PLAT_DDCreate(nullptr, &dd) != PDD_OK) return 1;
    PlatSurfaceDesc d{};
    d.flags = PDDSD_CAPS | PDDSD_WIDTH | PDDSD_HEIGHT | PDDSD_PIXELFORMAT;
    d.caps = PDDSCAPS_OFFSCREENPLAIN | PDDSCAPS_SYSTEMMEMORY;
    d.width = W;
    d.height = H;
    d.format = {PDDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0};
    PlatDDSurface* target = nullptr;
    PlatD3DDevice* dev = nullptr;
    PlatD3DTexture* tex = nullptr;
    PlatD3DZBuffer* zbuffer = nullptr;
    if (PLAT_DDCreateSurface(dd, &d, &target) != PDD_OK || PLAT_D3DCreateZBuffer(dd, W, H, true, &zbuffer) != PDD_OK ||
        PLAT_D3DZBufferAttach(zbuffer, target) != PDD_OK || PLAT_D3DCreateDevice(dd, target, &dev) != PDD_OK ||
        PLAT_D3DCreateTexture(dev, 64, 64, 0, &tex) != PDD_OK)
        return 1;
    void* memory;
    int32_t pitch;
    PLAT_D3DTextureLock(tex, &memory, &pitch);
    uint16_t* texels = (uint16_t*)memory;
    // The unsigned product wraps at 32 bits and its upper half becomes the texel: i = 1 gives
    // 0x9E37, i = 2 gives 0x3C6E. The pattern is the same on every run, which keeps frame hashes
    // comparable.
    for (int i = 0; i < 64 * 64; i++) texels[i] = (uint16_t)(i * 2654435761u >> 16);
    PLAT_D3DTextureUnlock(tex);
    Stream s = Build(PLAT_D3DTextureHandle(tex));

    auto frame = [&] {
        // Both buffers are cleared each time, so that a frame doesn't depend on the depths the
        // previous one left.
        PLAT_D3DViewportClear(dev, nullptr, PD3DCLEAR_TARGET | PD3DCLEAR_ZBUFFER, 0);
        PLAT_D3DExecuteStream(dev, s.bytes.data(), (uint32_t)s.bytes.size(), s.vertices, s.offset, s.length);
        PLAT_D3DPixelsWritten(dev);   // the device draws what it held back
    };
    // The frame's hash: the figure is only comparable between runs that draw the same pixels.
    auto hashFrame = [&] {
        uint64_t hash = 1469598103934665603ull;
        void* mem = nullptr;
        int32_t targetPitch = 0;
        if (PLAT_DDSurfaceLock(target, PDDLOCK_WAIT, &mem, &targetPitch) == PDD_OK) {
            // Rows are stepped by the surface's pitch but only W * 2 = 1280 bytes of each are
            // hashed, so padding can't change the result.
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W * 2; x++) hash = (hash ^ ((uint8_t*)mem)[(size_t)y * targetPitch + x]) * 1099511628211ull;
            PLAT_DDSurfaceUnlock(target);
        }
        return hash;
    };
    static const char* const NAMES[PD3DRASTER_COUNT] = {"best", "sse2", "avx2", "avx512"};
    // The device's own path is read before the loop below selects others. That loop leaves the
    // last accepted path set, so each measurement has to select its path again.
    std::vector<PlatD3DRaster> paths = {PLAT_D3DRasterPath()};
    for (PlatD3DRaster p : {PD3DRASTER_AVX512, PD3DRASTER_AVX2, PD3DRASTER_SSE2})
        if (p != paths[0] && PLAT_D3DTestSetRaster(p)) paths.push_back(p);
    const bool check = argc > 1 && strcmp(argv[1], "-check") == 0;
    // Read before any override, since both branches change the thread count.
    const int32_t threads = PLAT_D3DThreads();
    if (check) {
        uint64_t first = 0;
        bool any = false;
        // Three threads are tried as well, so work is split even where the device's own count is
        // one.
        for (PlatD3DRaster p : paths)
            for (int32_t n : {1, 3, threads}) {
                PLAT_D3DTestSetRaster(p);
                PLAT_D3DTestSetThreads(n);
                frame();
                uint64_t hash = hashFrame();
                // The first combination is the reference for the rest. A separate flag marks it
                // because zero could be a real hash.
                if (!any) first = hash, any = true;
                else if (hash != first)
                    printf("the %s path's frame on %d threads differs: %016llx\n", NAMES[p], n, (unsigned long long)hash);
            }
        // Differences show only in the output; the exit status stays 0.
        printf("frame hash %016llx\n", (unsigned long long)first);
    } else {
        // Baseline: the same number of pixel writes (two layers) with a texel fetch each.
        std::vector<uint16_t> copy((size_t)W * H);
        // The volatile sink makes a copied pixel observable, so the compiler can't drop the whole
        // loop as unused.
        volatile uint16_t sink = 0;
        double plain = 1e30;
        for (int round = 0; round < 9; round++) {
            double t0 = Now();
            // Adding f slides the texture one texel per frame, and & 63 wraps it: x = 70 with f =
            // 1 reads column 7.
            for (int f = 0; f < FRAMES; f++)
                for (int layer = 0; layer < 2; layer++)
                    for (int y = 0; y < H; y++)
                        for (int x = 0; x < W; x++) copy[(size_t)y * W + x] = texels[(y & 63) * 64 + ((x + f) & 63)];
            sink = sink + copy[(size_t)FRAMES];
            double t = (Now() - t0) / FRAMES;
            // The fastest round counts, being the one least disturbed by other work on the
            // machine.
            if (t < plain) plain = t;
        }
        auto best = [&] {
            double raster = 1e30;
            for (int round = 0; round < 3; round++) {
                double t0 = Now();
                for (int f = 0; f < FRAMES; f++) frame();
                double t = (Now() - t0) / FRAMES;
                if (t < raster) raster = t;
            }
            return raster;
        };
        for (PlatD3DRaster p : paths)
            for (int32_t n : {1, threads}) {
                PLAT_D3DTestSetRaster(p);
                PLAT_D3DTestSetThreads(n);
                // Timing finishes before hashFrame runs in the printf, so locking and hashing stay
                // out of the figure.
                const double raster = best();
                printf("d3d raster 640x480, 2 textured depth-tested layers, %s path, %d thread%s: %.3f ms per frame, "
                       "%.2fx the plain texel copy, frame hash %016llx\n",
                       NAMES[p], n, n > 1 ? "s" : "", raster * 1000, raster / plain, (unsigned long long)hashFrame());
                // With one device thread both list entries are 1, and this avoids measuring the
                // same case twice.
                if (threads == 1) break;
            }
    }
    PLAT_D3DTextureRelease(tex);
    PLAT_D3DZBufferRelease(zbuffer);
    PLAT_D3DDeviceRelease(dev);
    PLAT_DDSurfaceRelease(target);
    PLAT_DDRelease(dd);
    return 0;
}
