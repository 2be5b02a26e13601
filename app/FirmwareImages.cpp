/*
 * Holds the firmware image, kept as a DFUWriter at index 1, that is read from the program's
 * FIRMWARE resource, and hands it out in 16-byte slices. Prepare resets the table and totals and
 * loads the image. SelectImage1 must come before NextPacket returns anything, because NextPacket
 * reads only m_currentImage. NextPacket copies at the image's offset and does not move it.
 */
#include "app/FirmwareImages.h"

namespace r88app {

bool LoadFirmwareResource(const IResourceTable& resources, const std::uint8_t*& data, std::uint32_t& size) {
    const std::span<const std::uint8_t> bytes = resources.find(kFirmwareResourceType, kFirmwareResourceId);
    // Sizes above UINT32_MAX are refused, so the cast below keeps every byte.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return false;
    data = bytes.data();
    size = static_cast<std::uint32_t>(bytes.size());
    return true;
}

void FirmwareImages::Prepare() {
    m_images.clear();
    m_totalPackets = 0;
    m_totalBytes = 0;
    m_currentImageIndex = 0;
    m_currentImage.reset();
    m_images[1] = std::make_shared<DFUWriter>();
    // The resource is only read when the freshly made writer reports size 0.
    if (m_images[1]->size == 0) LoadImage1();
}

void FirmwareImages::LoadImage1() {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!LoadFirmwareResource(resources_, data, size)) return;
    DFUWriter& image = *m_images[1];
    image.size = size;
    image.data = data;
    // Packets round up: 40 bytes give 40 / 16 = 2 full packets plus 1 for the 8 left over, so 3.
    image.packetCount = size / kPacketSize + (size % kPacketSize != 0 ? 1 : 0);
    m_totalBytes += size;
    m_totalPackets += image.packetCount;
}

std::vector<devio::Byte> FirmwareImages::NextPacket(std::uint32_t packetNumber) const {
    if (m_images.empty() || m_totalPackets == 0 || !m_currentImage) return {};
    const DFUWriter& image = *m_currentImage;
    // The sum is taken in 64 bits so that an offset near UINT32_MAX cannot wrap past the check.
    // With size 48 and offset 32, 48 <= 48 passes and bytes 32..47 are copied.
    if (image.data == nullptr || std::uint64_t{image.offset} + kPacketSize > image.size) return {};
    if (packetNumber > m_totalPackets) return {};
    return std::vector<devio::Byte>(image.data + image.offset, image.data + image.offset + kPacketSize);
}

void FirmwareImages::ResetTransfer() {
    // Only the offset and index are reset; m_currentImage keeps pointing at image 1.
    if (auto it = m_images.find(1); it != m_images.end()) it->second->offset = 0;
    m_currentImageIndex = 0;
}

void FirmwareImages::SelectImage1() {
    m_currentImageIndex = 1;
    m_currentImage = image(1);
}

std::shared_ptr<DFUWriter> FirmwareImages::image(int index) const {
    auto it = m_images.find(index);
    return it == m_images.end() ? nullptr : it->second;
}

}  // namespace r88app
