// The EAX 2.0 extension as OpenAL hands it out ("EAX2.0", entry points "EAXSet" and
// "EAXGet"): the published property-set identifiers, property numbers and records.
// Only implementations that offer the extension fill the entry points.
#pragma once

#include "Core/Base/Types.h"
#include "Win32/Base.h"

// (property set, property number, source name (0: the listener), value, value size)
// -> an OpenAL error code, 0 on success.
typedef int (*EaxSetFn)(const GUID *property_set, u32 property, u32 source, void *value, u32 size);
typedef int (*EaxGetFn)(const GUID *property_set, u32 property, u32 source, void *value, u32 size);

namespace eax2 {

// 0306a6a8-b224-11d2-99e5-0000e8d8c722
const GUID ListenerProperties = {0x0306a6a8, 0xb224, 0x11d2, {0x99, 0xe5, 0x00, 0x00, 0xe8, 0xd8, 0xc7, 0x22}};
// 0306a6a7-b224-11d2-99e5-0000e8d8c722
const GUID BufferProperties = {0x0306a6a7, 0xb224, 0x11d2, {0x99, 0xe5, 0x00, 0x00, 0xe8, 0xd8, 0xc7, 0x22}};

enum ListenerProperty : u32 {
    ListenerAllParameters = 1,
    ListenerRoom = 2,
    ListenerRoomHF = 3,
    ListenerRoomRolloffFactor = 4,
    ListenerDecayTime = 5,
    ListenerDecayHFRatio = 6,
    ListenerReflections = 7,
    ListenerReflectionsDelay = 8,
    ListenerReverb = 9,
    ListenerReverbDelay = 10,
    ListenerEnvironment = 11,
    ListenerEnvironmentSize = 12,
    ListenerEnvironmentDiffusion = 13,
    ListenerAirAbsorptionHF = 14,
    ListenerFlags = 15
};

enum ListenerFlag : u32 {
    FlagDecayTimeScale = 0x01,
    FlagReflectionsScale = 0x02,
    FlagReflectionsDelayScale = 0x04,
    FlagReverbScale = 0x08,
    FlagReverbDelayScale = 0x10,
    FlagDecayHFLimit = 0x20
};

enum BufferProperty : u32 {
    BufferAllParameters = 1,
    BufferDirect = 2,
    BufferDirectHF = 3,
    BufferRoom = 4,
    BufferRoomHF = 5,
    BufferRoomRolloffFactor = 6,
    BufferObstruction = 7,
    BufferObstructionLFRatio = 8,
    BufferOcclusion = 9,
    BufferOcclusionLFRatio = 10,
    BufferOcclusionRoomRatio = 11,
    BufferOutsideVolumeHF = 12,
    BufferAirAbsorptionFactor = 13,
    BufferFlags = 14
};

// The records travel to the extension in memory only, never into a file.
struct ListenerRecord {
    i32 room;
    i32 room_hf;
    f32 room_rolloff_factor;
    f32 decay_time;
    f32 decay_hf_ratio;
    i32 reflections;
    f32 reflections_delay;
    i32 reverb;
    f32 reverb_delay;
    u32 environment;
    f32 environment_size;
    f32 environment_diffusion;
    f32 air_absorption_hf;
    u32 flags;
};

struct BufferRecord {
    i32 direct;
    i32 direct_hf;
    i32 room;
    i32 room_hf;
    f32 room_rolloff_factor;
    i32 obstruction;
    f32 obstruction_lf_ratio;
    i32 occlusion;
    f32 occlusion_lf_ratio;
    f32 occlusion_room_ratio;
    i32 outside_volume_hf;
    f32 air_absorption_factor;
    u32 flags;
};

enum : u32 { ListenerRecordSize = 56, BufferRecordSize = 52 };
static_assert(sizeof(ListenerRecord) == ListenerRecordSize, "the listener record is fourteen 4-byte fields");
static_assert(sizeof(BufferRecord) == BufferRecordSize, "the buffer record is thirteen 4-byte fields");

} // namespace eax2
