#pragma once
// The dialog's firmware images (only index 1 is used), the totals across them
// and the cutting of the current image into 16-byte packets.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/DFUWriter.h"
#include "app/IResourceTable.h"
#include "devio/base/Byte.h"

namespace r88app {

inline constexpr char kFirmwareResourceType[] = "FIRMWARE";
inline constexpr int kFirmwareResourceId = 2000;
inline constexpr std::uint32_t kPacketSize = 16;

// Locates the embedded image; false when it is absent or empty.
bool LoadFirmwareResource(const IResourceTable& resources, const std::uint8_t*& data, std::uint32_t& size);

class FirmwareImages {
public:
    explicit FirmwareImages(const IResourceTable& resources) : resources_(resources) {}

    // Clears the table and totals, creates image 1 and loads it.
    void Prepare();
    // Fills image 1 from the resource and adds it to the totals.
    void LoadImage1();

    // The next 16 bytes of the current image at its offset, or empty when
    // there are none or packetNumber exceeds the total.
    std::vector<devio::Byte> NextPacket(std::uint32_t packetNumber) const;

    // Image 1's offset back to 0 and no current image index.
    void ResetTransfer();
    // Makes image 1 the current image (index 1).
    void SelectImage1();

    std::shared_ptr<DFUWriter> image(int index) const;
    const std::shared_ptr<DFUWriter>& currentImage() const { return m_currentImage; }
    bool empty() const { return m_images.empty(); }
    int currentImageIndex() const { return m_currentImageIndex; }
    void setCurrentImageIndex(int index) { m_currentImageIndex = index; }
    std::uint32_t totalPackets() const { return m_totalPackets; }
    std::uint32_t totalBytes() const { return m_totalBytes; }

private:
    const IResourceTable& resources_;
    std::map<int, std::shared_ptr<DFUWriter>> m_images;
    int m_currentImageIndex = 0;
    std::uint32_t m_totalPackets = 0;
    std::uint32_t m_totalBytes = 0;
    std::shared_ptr<DFUWriter> m_currentImage;
};

}  // namespace r88app
