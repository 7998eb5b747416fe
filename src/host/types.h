// Plain types shared by the effect and every host: error codes, pixels, worlds, rectangles.
// Everything here is C-compatible and fixed-width so that a host written in any language can
// lay out the same records.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HostError;

enum {
    kHostErrorNone = 0,
    kHostErrorOutOfMemory = 4,
    kHostErrorServiceUnavailable = 516,
    // Returned by our own host when the user cancels (abort check, progress report).
    kHostErrorInterrupted = 517,
    // Returned by our own host for a call it cannot carry out (bad arguments, unknown handle).
    kHostErrorBadCallbackParameter = 518,
    // Returned by the effect when a call fails in a way it has no other code for (an
    // exception that would otherwise unwind into the host).
    kHostErrorInternal = 519,
};

// Channels in memory order: alpha, red, green, blue.
typedef struct Pixel8 {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} Pixel8;

typedef struct Pixel16 {
    uint16_t alpha;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} Pixel16;

// World flag bit 0: 16 bits per channel.
enum { kWorldFlagDeep = 1u };

// Flag value passed to new-world for a 16-bit world.
enum { kNewWorldFlagDeep = 2u };

// An image buffer owned by the host. Row y starts at data + y * row_bytes.
typedef struct World {
    int32_t width;
    int32_t height;
    int64_t row_bytes;
    void* data;
    uint32_t flags;
    uint32_t reserved;
    void* host_private;  // the host's own bookkeeping; the effect never touches it
} World;

// Half-open rectangle: columns left .. right - 1, rows top .. bottom - 1.
typedef struct HostRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} HostRect;

// A signed numerator over an unsigned denominator (downsample ratios).
typedef struct HostRatio {
    int32_t num;
    uint32_t den;
} HostRatio;

// Opaque host objects.
typedef void** HostMemHandle;  // *handle is the memory's address
typedef struct HostPathOpaque* HostPathHandle;
typedef struct HostSegmentPrepOpaque* HostSegmentPrep;
typedef struct HostEffectOpaque* HostEffectRef;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(Pixel8) == 4, "Pixel8 is four bytes");
static_assert(sizeof(Pixel16) == 8, "Pixel16 is eight bytes");
static_assert(sizeof(World) == 40, "World layout");
#endif
