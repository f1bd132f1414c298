// IconFile: an .ico file read whole and checked, image by image, as a
// program's icon resources take it: one icon image (RT_ICON) per image of
// the file, PNG-compressed ones (the 256-pixel size) as well as bitmaps,
// and one group (RT_GROUP_ICON) that lists them for Windows to choose from.
// Read refuses, with a reason, anything that is not such a file or whose
// directory does not agree with its images: a damaged icon is never passed
// on into an installer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
    uint16_t width = 0;  // pixels, 1 to 256
    uint16_t height = 0;
    uint8_t colorCount = 0; // palette entries, as the file's directory says (0: none or 256)
    uint16_t planes = 0;
    uint16_t bitCount = 0; // bits per pixel
    bool png = false;      // PNG-compressed, not a bitmap
    std::vector<uint8_t> bytes;

    // "48x48 32-bit", "256x256 PNG": how --list shows an image.
    std::string Text() const;
};

class IconFile {
public:
    // The file's images, checked; `error` names the fault (not the file:
    // the caller names that).
    bool Read(const std::vector<uint8_t>& bytes, std::string& error);
    const std::vector<IconImage>& Images() const { return images_; }

    // The group resource that lists Images() under the icon resources
    // numbered firstId, firstId + 1, ... in the file's order.
    std::vector<uint8_t> Group(uint16_t firstId) const;

    // The entries of a group resource: the images' sizes and depths as the
    // group lists them, with the identifier of each image's resource in
    // `ids`; false when the group is damaged.
    static bool ReadGroup(const std::vector<uint8_t>& group, std::vector<IconImage>& images,
                          std::vector<uint16_t>& ids);
    // Whether an image's bytes are PNG-compressed.
    static bool IsPng(const uint8_t* data, size_t size);

private:
    std::vector<IconImage> images_;
};
