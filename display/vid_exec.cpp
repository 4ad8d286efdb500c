/*
 * Builds a stream of Direct3D instructions in a locked execute buffer, with vertices filling the
 * front and instructions growing behind them. Lock starts an empty stream, the Add functions
 * append to it, and Unlock ends it and can run it. Triangles collect in one open list whose counts
 * are patched in when it closes; a state change or texture load closes it first, so earlier
 * triangles keep the earlier state. Put moves only the write position, so the callers charge
 * freeBytes themselves.
 */
#include "display/vid_exec.h"
#include <cassert>
#include <cmath>
#include <cstring>

VidExecBuffer::~VidExecBuffer() {
    if (locked && buffer) PLAT_D3DExecuteBufferUnlock(buffer);
    PLAT_D3DExecuteBufferRelease(buffer);
}

// The vertex area takes capacity * 32 bytes off the front, so bytes must exceed that: 8192 bytes
// with 100 vertices leave 4992 for instructions.
i32 VidExecBuffer::Create(PlatD3DDevice* device, i32 bytes, i32 capacity) {
    size = bytes;
    vertexCapacity = capacity;
    return PLAT_D3DCreateExecuteBuffer(device, (u32)bytes, &buffer);
}

void VidExecBuffer::Lock() {
    vertexCount = 0;
    listOpen = 0;
    listVertices = listTriangles = 0;
    // Locking a locked buffer starts it over.
    void* data = vertexStart;
    // On failure the buffer stays unlocked with its counts at zero and its pointers unchanged, so
    // check locked before appending.
    if (!locked && (!buffer || PLAT_D3DExecuteBufferLock(buffer, &data, nullptr) != PDD_OK)) return;
    vertexStart = vertexPos = (u8*)data;
    instrStart = instrPos = vertexStart + (size_t)vertexCapacity * VID_VERTEX_BYTES;
    end = vertexStart + size;
    freeBytes = size - vertexCapacity * VID_VERTEX_BYTES;
    locked = 1;
}

// The order matters: the open list's counts and the EXIT need the memory still mapped, and the
// length is taken after EXIT so that it is included. The device can run the buffer only once it is
// unlocked.
i32 VidExecBuffer::Unlock(PlatD3DDevice* device, u8 execute) {
    if (!locked) return PDD_D3D_EXECUTE_NOT_LOCKED;
    EndTriangles();
    // These 4 bytes are not charged to freeBytes, so room for them must be left over.
    Instruction(PD3DOP_EXIT, 0, 0);
    PLAT_D3DExecuteBufferUnlock(buffer);
    locked = 0;
    executeVertexCount = (u32)vertexCount;
    executeInstrOffset = (u32)(vertexCapacity * VID_VERTEX_BYTES);
    executeInstrLength = (u32)(instrPos - instrStart);
    PLAT_D3DSetExecuteData(buffer, executeVertexCount, executeInstrOffset, executeInstrLength);
    return execute ? PLAT_D3DExecute(device, buffer) : PDD_OK;
}

void VidExecBuffer::Put(const void* bytes, i32 count) {
    assert(instrPos + count <= end && "the driver makes room before appending");
    std::memcpy(instrPos, bytes, (size_t)count);
    instrPos += count;
}

void VidExecBuffer::Instruction(u8 opcode, u8 itemSize, u16 count) {
    PlatD3DInstruction ins = {opcode, itemSize, count};
    Put(&ins, sizeof ins);
}

void VidExecBuffer::BeginTriangles() {
    if (listOpen) return;
    Instruction(PD3DOP_PROCESSVERTICES, sizeof(PlatD3DProcessVertices), 1);
    // Start and destination are the same index, so the vertices are processed in place. The count
    // stays 0 until EndTriangles, which is why vertices must be added after this call.
    PlatD3DProcessVertices pv = {PD3DPROCESSVERTICES_COPY, (u16)vertexCount, (u16)vertexCount, 0, 0};
    processCountPos = instrPos + offsetof(PlatD3DProcessVertices, count);
    Put(&pv, sizeof pv);
    // 4 bytes of header and 16 of item, plus the 4 of the TRIANGLE header written below.
    freeBytes -= 24;
    // The triangle items start on an 8-byte boundary: an empty TRIANGLE instruction pads when needed.
    if (((instrPos - vertexStart) & 7) == 0) {
        // On a boundary here, the 4-byte header alone would leave the items 4 bytes off; two
        // headers make 8.
        Instruction(PD3DOP_TRIANGLE, sizeof(PlatD3DTriangle), 0);
        freeBytes -= 4;
    }
    triangleCountPos = instrPos + offsetof(PlatD3DInstruction, count);
    Instruction(PD3DOP_TRIANGLE, sizeof(PlatD3DTriangle), 0);
    listOpen = 1;
    listVertices = listTriangles = 0;
}

void VidExecBuffer::EndTriangles() {
    if (!listOpen) return;
    u32 count = (u32)listVertices;
    u16 tris = (u16)listTriangles;
    std::memcpy(processCountPos, &count, sizeof count);
    std::memcpy(triangleCountPos, &tris, sizeof tris);
    listOpen = 0;
}

// Indices count from the start of the vertex area, not of the list, and must fit 16 bits.
void VidExecBuffer::Triangle(i32 a, i32 b, i32 c) {
    PlatD3DTriangle t = {(u16)a, (u16)b, (u16)c, 0};
    Put(&t, sizeof t);
    freeBytes -= 8;
    listTriangles++;
}

void VidExecBuffer::AddTriangle(const VidTLVertex* a, const VidTLVertex* b, const VidTLVertex* c,
                                const f32* viewport, u8 transposed) {
    // The indices are taken before AddVertices advances vertexCount, so the triangle has to be
    // written first.
    BeginTriangles();
    Triangle(vertexCount, vertexCount + 1, vertexCount + 2);
    AddVertices(a, 1, viewport, transposed);
    AddVertices(b, 1, viewport, transposed);
    AddVertices(c, 1, viewport, transposed);
}

void VidExecBuffer::AddTriangleArray(const VidTLVertex* v, const f32* viewport, u8 transposed) {
    BeginTriangles();
    Triangle(vertexCount, vertexCount + 1, vertexCount + 2);
    AddVertices(v, 3, viewport, transposed);
}

void VidExecBuffer::AddPolygon(const VidTLVertex* v, i32 n, const f32* viewport, u8 transposed) {
    if (n < 3) return;   // no triangle to make, and no vertices to read
    BeginTriangles();
    i32 base = vertexCount;
    Triangle(base, base + 1, base + 2);
    if (n < 4) {
        AddVertices(v, 3, viewport, transposed);
        return;
    }
    // Alternate between the two ends so the strip of triangles stays a fan of short diagonals.
    for (i32 i = 0; i <= n - 4; i++) {
        // Makes n - 2 triangles in all. For n = 5, after (0,1,2) come (0,2,4) and (4,2,3). At k =
        // 0 the first corner is 0, because n - k would be one past the last vertex.
        i32 k = i / 2;
        if ((i & 1) == 0)
            Triangle(base + (k == 0 ? 0 : n - k), base + k + 2, base + n - k - 1);
        else
            Triangle(base + n - k - 1, base + k + 2, base + k + 3);
    }
    AddVertices(v, n, viewport, transposed);
}

void VidExecBuffer::AddVertices(const VidTLVertex* v, i32 count, const f32* viewport, u8 transposed) {
    // The instructions begin right after the last vertex slot, so one vertex too many would
    // overwrite them.
    assert(vertexCount + count <= vertexCapacity && "the driver makes room before appending");
    VidTLVertex* out = (VidTLVertex*)vertexPos;
    std::memcpy(out, v, (size_t)count * sizeof(VidTLVertex));
    const f32 width = viewport[0], height = viewport[1];
    for (i32 i = 0; i < count; i++) {
        VidTLVertex& o = out[i];
        // Input positions are relative to the screen centre. At width 640, x = -320 becomes 0, and
        // x = 320 becomes 640, which is clamped to 639.
        o.sx += viewport[2];
        if (!(o.sx >= 0.0f))
            o.sx = 0.0f;   // also NaN
        else if (o.sx >= width)
            o.sx = width - 1.0f;
        o.sy += viewport[3];
        if (!(o.sy >= 0.0f))
            o.sy = 0.0f;
        else if (o.sy >= height)
            o.sy = height - 1.0f;
        if (!(o.sz >= 0.0f))
            o.sz = 0.0f;
        else if (o.sz > 1.0f)
            o.sz = 1.0f;
        // Swaps the coordinates for a texture stored with its axes exchanged; only the copy in the
        // buffer changes.
        if (transposed) {
            f32 t = o.tu;
            o.tu = o.tv;
            o.tv = t;
        }
    }
    vertexPos += (size_t)count * VID_VERTEX_BYTES;
    vertexCount += count;
    listVertices += count;
}

void VidExecBuffer::State(u32 type, u32 value) {
    PlatD3DState s = {type, value};
    Put(&s, sizeof s);
}

void VidExecBuffer::AddBlendState(i32 mode) {
    EndTriangles();
    static const u32 BLENDS[4][2] = {{0, 0},
                                     {PD3DBLEND_ONE, PD3DBLEND_ZERO},
                                     {PD3DBLEND_SRCALPHA, PD3DBLEND_INVSRCALPHA},
                                     {PD3DBLEND_INVSRCCOLOR, PD3DBLEND_SRCCOLOR}};
    // An unknown mode adds no state, but the triangle list has already been closed.
    if (mode < 0 || mode > 3) return;
    if (mode == 0) {
        Instruction(PD3DOP_STATERENDER, sizeof(PlatD3DState), 2);
        State(PD3DRS_BLENDENABLE, 0);
        State(PD3DRS_ALPHATESTENABLE, 0);
        // A 4-byte header and two 8-byte states; the four states below make 36.
        freeBytes -= 20;
        return;
    }
    Instruction(PD3DOP_STATERENDER, sizeof(PlatD3DState), 4);
    State(PD3DRS_BLENDENABLE, 1);
    State(PD3DRS_ALPHATESTENABLE, 1);
    State(PD3DRS_SRCBLEND, BLENDS[mode][0]);
    State(PD3DRS_DESTBLEND, BLENDS[mode][1]);
    freeBytes -= 36;
}

void VidExecBuffer::AddTextureState(u32 handle, u8 changed, u8 clamp1, u8 clamp2) {
    EndTriangles();
    if (changed) {
        Instruction(PD3DOP_STATERENDER, sizeof(PlatD3DState), 2);
        State(PD3DRS_TEXTUREHANDLE, handle);
        // One address mode serves both axes, so either clamp flag clamps both. With changed at 0
        // the flags are ignored and the earlier mode stays in force.
        State(PD3DRS_TEXTUREADDRESS, clamp1 || clamp2 ? PD3DTADDRESS_CLAMP : PD3DTADDRESS_WRAP);
        freeBytes -= 20;
        return;
    }
    Instruction(PD3DOP_STATERENDER, sizeof(PlatD3DState), 1);
    State(PD3DRS_TEXTUREHANDLE, handle);
    freeBytes -= 12;
}

// Queues the copy from src to dest in the stream, so it happens when the buffer is executed, after
// the triangles already added.
void VidExecBuffer::AddTextureLoad(u32 dest, u32 src) {
    EndTriangles();
    Instruction(PD3DOP_TEXTURELOAD, sizeof(PlatD3DTextureLoad), 1);
    PlatD3DTextureLoad tl = {dest, src, 0};
    Put(&tl, sizeof tl);
    freeBytes -= 16;
}
