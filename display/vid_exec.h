// One execute buffer of the Direct3D path: a vertex area of transformed vertices followed by a stream
// of vertex-processing, triangle and state instructions. The driver keeps a ring of them and makes
// room before every append; the buffer only asserts it.
#pragma once
#include "core/types.h"
#include "display/display.h"
#include "platform/plat_d3d.h"

constexpr i32 VID_VERTEX_BYTES = 32;

class VidExecBuffer {
public:
    VidExecBuffer() = default;
    VidExecBuffer(const VidExecBuffer&) = delete;
    VidExecBuffer& operator=(const VidExecBuffer&) = delete;
    ~VidExecBuffer();

    i32 Create(PlatD3DDevice* device, i32 size, i32 capacity);
    void Lock();
    // Closes the stream with EXIT and hands it to the device; with execute it is run. The device's result.
    i32 Unlock(PlatD3DDevice* device, u8 execute);
    void BeginTriangles();
    void EndTriangles();
    // The viewport block is (width, height, half width, half height).
    void AddTriangle(const VidTLVertex* a, const VidTLVertex* b, const VidTLVertex* c, const f32* viewport,
                     u8 transposed);
    void AddTriangleArray(const VidTLVertex* v, const f32* viewport, u8 transposed);
    void AddPolygon(const VidTLVertex* v, i32 count, const f32* viewport, u8 transposed);
    void AddVertices(const VidTLVertex* v, i32 count, const f32* viewport, u8 transposed);
    void AddBlendState(i32 mode);
    void AddTextureState(u32 handle, u8 changed, u8 clamp1, u8 clamp2);
    void AddTextureLoad(u32 dest, u32 src);

    i32 FreeVertices() const { return vertexCapacity - vertexCount; }

    i32 size = 0;
    i32 vertexCapacity = 0;
    i32 freeBytes = 0;
    u8* instrStart = nullptr;
    u8* instrPos = nullptr;
    u8* vertexStart = nullptr;
    u8* end = nullptr;
    u8* processCountPos = nullptr;    // the open PROCESSVERTICES item's count
    u8* triangleCountPos = nullptr;   // the open TRIANGLE header's count
    u32 locked = 0;
    u32 listOpen = 0;
    i32 listVertices = 0;
    i32 listTriangles = 0;
    u8* vertexPos = nullptr;
    i32 vertexCount = 0;
    PlatD3DExecuteBuffer* buffer = nullptr;
    u32 executeVertexCount = 0, executeInstrOffset = 0, executeInstrLength = 0;

private:
    void Put(const void* bytes, i32 count);
    void Instruction(u8 opcode, u8 itemSize, u16 count);
    void State(u32 type, u32 value);
    void Triangle(i32 a, i32 b, i32 c);
};
