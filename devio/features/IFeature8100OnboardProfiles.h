#pragma once
/// \file
/// Onboard profiles (0x8100): the profiles a device keeps in its own memory.

#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

// The library's profile-number type.
using ProfileId = int;

// Each field is named after the reply byte it comes from.
struct OnboardProfilesInfo {
    int info0 = 0;
    int info1 = 0;
    int info2 = 0;
    int info3 = 0;
    int info4 = 0;
    int info5 = 0;
    int info6 = 0;
    int info7 = 0;           // bytes 7..8, big-endian
    bool modeFlagA = false;  // (byte 9 & 0x03) == 2
    bool modeFlagB = false;  // (byte 9 & 0x0C) == 8
};

class DEVIO_API IFeature8100OnboardProfiles {
public:
    static constexpr int kFeatureId = 0x8100;

    class Report {
    public:
        virtual void onProfileActivated(ProfileId /*profile*/) {}
        virtual void onActiveProfileResolutionChanged(int /*value*/) {}
        virtual ~Report() = default;
    };

    virtual ~IFeature8100OnboardProfiles() = default;

    virtual bool GetOnboardProfilesInfo(OnboardProfilesInfo* info) = 0;
    // false selects host mode (parameter 2).
    virtual bool SetOnboardMode(bool onboard) = 0;
    virtual bool IsOnboardMode(bool* onboard) = 0;
    virtual bool SetActiveProfile(int profile) = 0;
    virtual bool GetActiveProfile(int* profile) = 0;
    virtual bool ReadData(int sector, int sectorAddr, std::vector<Byte>* data) = 0;
    virtual bool BeginWrite(int sector, int sectorAddr, int count) = 0;
    // 1 to 16 bytes; shorter data is padded with zeros.
    virtual bool WriteData(const std::vector<Byte>& data, int* result) = 0;
    virtual bool EndWrite() = 0;
    virtual bool ExecuteMacro(int a, int b) = 0;
    virtual bool GetCRC(int sector, std::vector<Byte>* reply) = 0;
    virtual bool GetActiveProfileResolution(int* value) = 0;
    virtual bool SetActiveProfileResolution(int value) = 0;
};

}  // namespace devio
