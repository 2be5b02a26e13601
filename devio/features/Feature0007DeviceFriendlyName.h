#pragma once
// The friendly name feature: the whole-name operations read the lengths
// with fn 0, then read or write the name chunk by chunk.

#include <string>
#include <vector>

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature0007DeviceFriendlyName.h"

namespace devio {

class Feature0007DeviceFriendlyName : public CatalogueFeature<IFeature0007DeviceFriendlyName> {
public:
    // Characters after the offset byte in one written chunk (a long report).
    static constexpr std::size_t kCharactersPerChunk = 15;

    Feature0007DeviceFriendlyName(Byte index, std::weak_ptr<IDevice> device)
        : CatalogueFeature("Feature0007DeviceFriendlyName", index, std::move(device)) {}

    bool GetFriendlyNameLen(int* length, int* maxLength, int* defaultLength) override;
    bool GetFriendlyName(std::string* name) override;
    bool GetFriendlyName(int offset, std::vector<Byte>* chunk) override;
    bool GetDefaultFriendlyName(std::string* name) override;
    bool GetDefaultFriendlyName(int offset, std::vector<Byte>* chunk) override;
    bool SetFriendlyName(const std::string& name, int* length) override;
    bool SetFriendlyName(int offset, const std::vector<Byte>& chunk, int* length) override;
    bool ResetFriendlyName(int* length) override;

private:
    bool readChunk(int function, int offset, std::vector<Byte>* chunk, const char* operation);
    bool readName(int function, int length, std::string* name, const char* operation);
};

}  // namespace devio
