// The entry points of the BASS 2.4 interface, BASS_SetConfig to BASS_FXReset, in the published group
// order: configuration, device and output, plugins, 3D and EAX, music, samples, streams, recording,
// channels, effects. This is the list of the 2.4 releases whose interface has these 97 names (the
// Windows build's list, so it includes BASS_GetDSoundObject and the EAX pair; it predates the
// ...Ex attribute and level calls). The player's binding resolves exactly these names, and the
// library's export test checks each of them, so both read this one table.
//
// Use: #define X(name) ...  VP_BASS_ENTRY_POINTS(X)  #undef X
#ifndef VP_BASS_ENTRYPOINTS_H
#define VP_BASS_ENTRYPOINTS_H

#define VP_BASS_ENTRY_POINT_COUNT 97

// clang-format off
#define VP_BASS_ENTRY_POINTS(X) \
    X(BASS_SetConfig) \
    X(BASS_GetConfig) \
    X(BASS_SetConfigPtr) \
    X(BASS_GetConfigPtr) \
    X(BASS_GetVersion) \
    X(BASS_ErrorGetCode) \
    X(BASS_GetDeviceInfo) \
    X(BASS_Init) \
    X(BASS_SetDevice) \
    X(BASS_GetDevice) \
    X(BASS_Free) \
    X(BASS_GetDSoundObject) \
    X(BASS_GetInfo) \
    X(BASS_Update) \
    X(BASS_GetCPU) \
    X(BASS_Start) \
    X(BASS_Stop) \
    X(BASS_Pause) \
    X(BASS_SetVolume) \
    X(BASS_GetVolume) \
    X(BASS_PluginLoad) \
    X(BASS_PluginFree) \
    X(BASS_PluginGetInfo) \
    X(BASS_Set3DFactors) \
    X(BASS_Get3DFactors) \
    X(BASS_Set3DPosition) \
    X(BASS_Get3DPosition) \
    X(BASS_Apply3D) \
    X(BASS_SetEAXParameters) \
    X(BASS_GetEAXParameters) \
    X(BASS_MusicLoad) \
    X(BASS_MusicFree) \
    X(BASS_SampleLoad) \
    X(BASS_SampleCreate) \
    X(BASS_SampleFree) \
    X(BASS_SampleSetData) \
    X(BASS_SampleGetData) \
    X(BASS_SampleGetInfo) \
    X(BASS_SampleSetInfo) \
    X(BASS_SampleGetChannel) \
    X(BASS_SampleGetChannels) \
    X(BASS_SampleStop) \
    X(BASS_StreamCreate) \
    X(BASS_StreamCreateFile) \
    X(BASS_StreamCreateURL) \
    X(BASS_StreamCreateFileUser) \
    X(BASS_StreamFree) \
    X(BASS_StreamGetFilePosition) \
    X(BASS_StreamPutData) \
    X(BASS_StreamPutFileData) \
    X(BASS_RecordGetDeviceInfo) \
    X(BASS_RecordInit) \
    X(BASS_RecordSetDevice) \
    X(BASS_RecordGetDevice) \
    X(BASS_RecordFree) \
    X(BASS_RecordGetInfo) \
    X(BASS_RecordGetInputName) \
    X(BASS_RecordSetInput) \
    X(BASS_RecordGetInput) \
    X(BASS_RecordStart) \
    X(BASS_ChannelBytes2Seconds) \
    X(BASS_ChannelSeconds2Bytes) \
    X(BASS_ChannelGetDevice) \
    X(BASS_ChannelSetDevice) \
    X(BASS_ChannelIsActive) \
    X(BASS_ChannelGetInfo) \
    X(BASS_ChannelGetTags) \
    X(BASS_ChannelFlags) \
    X(BASS_ChannelUpdate) \
    X(BASS_ChannelLock) \
    X(BASS_ChannelPlay) \
    X(BASS_ChannelStop) \
    X(BASS_ChannelPause) \
    X(BASS_ChannelSetAttribute) \
    X(BASS_ChannelGetAttribute) \
    X(BASS_ChannelSlideAttribute) \
    X(BASS_ChannelIsSliding) \
    X(BASS_ChannelSet3DAttributes) \
    X(BASS_ChannelGet3DAttributes) \
    X(BASS_ChannelSet3DPosition) \
    X(BASS_ChannelGet3DPosition) \
    X(BASS_ChannelGetLength) \
    X(BASS_ChannelSetPosition) \
    X(BASS_ChannelGetPosition) \
    X(BASS_ChannelGetLevel) \
    X(BASS_ChannelGetData) \
    X(BASS_ChannelSetSync) \
    X(BASS_ChannelRemoveSync) \
    X(BASS_ChannelSetDSP) \
    X(BASS_ChannelRemoveDSP) \
    X(BASS_ChannelSetLink) \
    X(BASS_ChannelRemoveLink) \
    X(BASS_ChannelSetFX) \
    X(BASS_ChannelRemoveFX) \
    X(BASS_FXSetParameters) \
    X(BASS_FXGetParameters) \
    X(BASS_FXReset)
// clang-format on

#endif
