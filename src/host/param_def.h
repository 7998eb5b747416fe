// The host's parameter definition and value record: 176 bytes, fixed offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ParamType {
    kParamTypeLayer = 0,
    kParamTypeSlider = 2,  // 16.16 fixed point
    kParamTypeCheckbox = 4,
    kParamTypePath = 12,
    kParamTypeGroupStart = 13,
    kParamTypeGroupEnd = 14,
};

enum {
    kParamUiFlagDisabled = 0x20,  // in ui_flags
    kParamFlagCollapsed = 0x20,   // in flags
    kParamFlagSupervised = 0x40,  // in flags
};

enum {
    kSliderDisplayPercent = 1,
    kSliderDisplayPixel = 2,
};

enum { kParamNameSize = 32 };

typedef struct SliderValue {
    int32_t value;          // 56
    char value_text[32];    // 60
    char value_desc[32];    // 92
    int32_t valid_min;      // 124
    int32_t valid_max;      // 128
    int32_t slider_min;     // 132
    int32_t slider_max;     // 136
    int32_t default_value;  // 140
    int16_t precision;      // 144
    int16_t display_flags;  // 146
} SliderValue;

typedef struct CheckboxValue {
    int32_t value;          // 56
    uint8_t default_value;  // 60
    uint8_t reserved[3];    // 61
    const char* label;      // 64
} CheckboxValue;

typedef struct PathValue {
    int32_t path_id;        // 56
    int32_t reserved;       // 60
    int32_t default_value;  // 64: 0 none, 1 first mask, 2 second mask
} PathValue;

typedef union ParamValue {
    SliderValue slider;
    CheckboxValue checkbox;
    PathValue path;
    World layer;  // parameter 0: the input layer
    uint8_t bytes[120];
} ParamValue;

typedef struct ParamDef {
    int32_t id;                 // 0
    uint32_t ui_flags;          // 4
    uint16_t host_field[2];     // 8
    int32_t type;               // 12
    char name[kParamNameSize];  // 16
    uint32_t flags;             // 48
    int32_t reserved;           // 52
    ParamValue u;               // 56
} ParamDef;

#ifdef __cplusplus
}  // extern "C"

static_assert(offsetof(ParamDef, id) == 0);
static_assert(offsetof(ParamDef, ui_flags) == 4);
static_assert(offsetof(ParamDef, host_field) == 8);
static_assert(offsetof(ParamDef, type) == 12);
static_assert(offsetof(ParamDef, name) == 16);
static_assert(offsetof(ParamDef, flags) == 48);
static_assert(offsetof(ParamDef, reserved) == 52);
static_assert(offsetof(ParamDef, u) == 56);
static_assert(offsetof(ParamDef, u.slider.value) == 56);
static_assert(offsetof(ParamDef, u.slider.value_text) == 60);
static_assert(offsetof(ParamDef, u.slider.value_desc) == 92);
static_assert(offsetof(ParamDef, u.slider.valid_min) == 124);
static_assert(offsetof(ParamDef, u.slider.valid_max) == 128);
static_assert(offsetof(ParamDef, u.slider.slider_min) == 132);
static_assert(offsetof(ParamDef, u.slider.slider_max) == 136);
static_assert(offsetof(ParamDef, u.slider.default_value) == 140);
static_assert(offsetof(ParamDef, u.slider.precision) == 144);
static_assert(offsetof(ParamDef, u.slider.display_flags) == 146);
static_assert(offsetof(ParamDef, u.checkbox.value) == 56);
static_assert(offsetof(ParamDef, u.checkbox.default_value) == 60);
static_assert(offsetof(ParamDef, u.checkbox.label) == 64);
static_assert(offsetof(ParamDef, u.path.path_id) == 56);
static_assert(offsetof(ParamDef, u.path.reserved) == 60);
static_assert(offsetof(ParamDef, u.path.default_value) == 64);
static_assert(offsetof(ParamDef, u.layer) == 56);
static_assert(sizeof(ParamDef) == 176);
#endif
