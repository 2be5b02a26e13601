#pragma once
// The onboard profiles feature: profiles kept in the device's own memory.

#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature8100OnboardProfiles.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature8100OnboardProfiles : public Feature,
                                   public IFeature8100OnboardProfiles,
                                   public Producer<IFeature8100OnboardProfiles::Report> {
public:
    Feature8100OnboardProfiles(Byte index, std::weak_ptr<IDevice> device);

    bool GetOnboardProfilesInfo(OnboardProfilesInfo* info) override;
    bool SetOnboardMode(bool onboard) override;
    bool IsOnboardMode(bool* onboard) override;
    bool SetActiveProfile(int profile) override;
    bool GetActiveProfile(int* profile) override;
    bool ReadData(int sector, int sectorAddr, std::vector<Byte>* data) override;
    bool BeginWrite(int sector, int sectorAddr, int count) override;
    bool WriteData(const std::vector<Byte>& data, int* result) override;
    bool EndWrite() override;
    bool ExecuteMacro(int a, int b) override;
    bool GetCRC(int sector, std::vector<Byte>* reply) override;
    bool GetActiveProfileResolution(int* value) override;
    bool SetActiveProfileResolution(int value) override;

    // Function 0: a profile was activated; function 1: its resolution changed.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;

private:
    // One request; logs "<operation> failed" when it fails.
    bool request(const char* operation, int function, const std::vector<Byte>& params, std::vector<Byte>& reply);
    // Fails with CommandResponseTooShort when reply is shorter than needed.
    static bool atLeast(const std::vector<Byte>& reply, std::size_t needed);
};

}  // namespace devio
