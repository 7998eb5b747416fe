// The stored string table the effect hands to the host's string service.
#pragma once

#include <stdint.h>

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// text is "key=default text". The three words belong to the host's string service.
typedef struct StringTableEntry {
    char* text;
    uint64_t host_word[3];
} StringTableEntry;

typedef struct StringTableDescriptor {
    const char* name;
    uint64_t count;  // entries including the terminating one
    StringTableEntry* entries;
    uint64_t reserved;
} StringTableDescriptor;

// *table holds the descriptor's address on entry and the loaded table on success.
typedef HostError (*HostStringLoadFunc)(uint64_t* table, int32_t constant);
// Returns the display text for index: a translation, or the default text after the first "=".
typedef const char* (*HostStringLookupFunc)(uint64_t table, int32_t index, int32_t arg1,
                                            int32_t arg2);
typedef HostError (*HostStringReleaseFunc)(uint64_t* table);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(StringTableEntry) == 32);
static_assert(sizeof(StringTableDescriptor) == 32);
#endif
