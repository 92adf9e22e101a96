/*
 * Finds the picture size in an H.264 or H.265 sequence parameter set. payloadOf removes the header
 * and escape bytes, BitReader walks the fields up to the size, and checkedSize refuses unusable
 * results. Many fields vary in length, so each one before the size must be consumed exactly even
 * when its value is dropped, or everything after it is misread. Running out of data is checked
 * once, before the size is used. Cropping is not applied.
 */
#include "media/CodedSize.h"

#include <climits>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Reads the fields of a parameter set's payload. Reading past the end marks the
// reader exhausted and yields zeros, so a truncated set is noticed once at the end.
class BitReader {
public:
    explicit BitReader(QByteArray payload) : bytes(std::move(payload)) { }

    bool exhausted() const { return overrun; }

    quint32 bits(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            // Bits are taken from the most significant end of each byte. A read that runs out
            // gives 0, not the bits collected so far.
            if (position >= bitCount()) {
                overrun = true;
                return 0;
            }
            value = (value << 1) | ((uchar(bytes.at(position / 8)) >> (7 - position % 8)) & 1);
            ++position;
        }
        return value;
    }

    bool flag() { return bits(1) != 0; }

    void skip(qint64 count)
    {
        // Stopping exactly at the end is allowed; only going beyond it marks the reader exhausted.
        position += count;
        if (position > bitCount())
            overrun = true;
    }

    quint32 unsignedExpGolomb()
    {
        // Counts n zeros up to a one bit, then adds n more bits to 2^n - 1: 00101 has two zeros
        // and the rest 01, so it gives 3 + 1 = 4.
        int leadingZeros = 0;
        while (!flag()) {
            // Past the end flag() keeps returning false, so the overrun test is what ends the
            // loop. With at most 31 zeros the result fits 32 bits.
            if (overrun || ++leadingZeros > 31) {
                overrun = true;
                return 0;
            }
        }
        return quint32((quint64(1) << leadingZeros) - 1 + bits(leadingZeros));
    }

    qint64 signedExpGolomb()
    {
        const qint64 code = unsignedExpGolomb();
        // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
        return code % 2 ? (code + 1) / 2 : -(code / 2);
    }

private:
    qint64 bitCount() const { return qint64(bytes.size()) * 8; }

    QByteArray bytes;
    qint64 position = 0;
    bool overrun = false;
};

// The NAL unit's payload with the emulation prevention bytes (00 00 03) taken out.
QByteArray payloadOf(const QByteArray &nalu, qsizetype headerSize)
{
    QByteArray payload;
    payload.reserve(nalu.size());
    int zeros = 0;
    for (qsizetype i = headerSize; i < nalu.size(); ++i) {
        const char byte = nalu.at(i);
        // 00 00 03 01 becomes 00 00 01. The count restarts after a dropped byte, so in 00 00 03 00
        // 00 03 both 03 bytes go.
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        payload.append(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return payload;
}

std::optional<QSize> checkedSize(qint64 width, qint64 height)
{
    // The order matters: the INT_MAX tests come first so that the product cannot overflow and the
    // casts lose nothing. av_image_check_size then refuses a zero width or height.
    if (width > INT_MAX || height > INT_MAX || width * height > maxCodedPixels
        || av_image_check_size(int(width), int(height), 0, nullptr) < 0)
        return std::nullopt;
    return QSize(int(width), int(height));
}

bool hasChromaFormatFields(quint32 profile)
{
    // Values of profile_idc whose parameter set carries the chroma format, bit depth and scaling
    // list fields.
    static constexpr std::array<quint32, 13> profiles = {
        100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135
    };
    return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

bool skipScalingList(BitReader &reader, int size)
{
    qint64 last = 8;
    qint64 next = 8;
    for (int i = 0; i < size && next != 0; ++i) {
        const qint64 delta = reader.signedExpGolomb();
        if (delta < -128 || delta > 127)
            return false;
        // Each entry is coded as a difference from the last, modulo 256: 8 with delta -10 gives
        // 254. A result of 0, as from 8 with delta -8, means no further deltas are coded, so the
        // loop must stop there.
        next = (last + delta + 256) % 256;
        last = next == 0 ? last : next;
    }
    return !reader.exhausted();
}

bool skipH264ChromaFormatFields(BitReader &reader)
{
    const quint32 chromaFormat = reader.unsignedExpGolomb();
    if (chromaFormat == 3)
        reader.skip(1); // separate_colour_plane_flag
    reader.unsignedExpGolomb(); // bit_depth_luma_minus8
    reader.unsignedExpGolomb(); // bit_depth_chroma_minus8
    reader.skip(1); // qpprime_y_zero_transform_bypass_flag
    if (!reader.flag()) // seq_scaling_matrix_present_flag
        return true;
    // The first six lists have 16 entries and the others 64; chroma format 3 has four more of the
    // large ones. A clear flag means the list is left out.
    for (int i = 0; i < (chromaFormat == 3 ? 12 : 8); ++i) {
        if (reader.flag() && !skipScalingList(reader, i < 6 ? 16 : 64))
            return false;
    }
    return true;
}

bool skipH264PictureOrderFields(BitReader &reader)
{
    const quint32 type = reader.unsignedExpGolomb();
    if (type == 0) {
        reader.unsignedExpGolomb(); // log2_max_pic_order_cnt_lsb_minus4
    } else if (type == 1) {
        reader.skip(1); // delta_pic_order_always_zero_flag
        reader.signedExpGolomb(); // offset_for_non_ref_pic
        reader.signedExpGolomb(); // offset_for_top_to_bottom_field
        const quint32 cycleLength = reader.unsignedExpGolomb();
        // Bounds the loop below, which a damaged set could otherwise drive through billions of
        // rounds.
        if (cycleLength > 255)
            return false;
        for (quint32 i = 0; i < cycleLength; ++i)
            reader.signedExpGolomb();
    }
    return true;
}

std::optional<QSize> h264CodedSize(const QByteArray &sps)
{
    BitReader reader(payloadOf(sps, 1));
    const quint32 profile = reader.bits(8);
    reader.skip(16); // constraint flags, level_idc
    reader.unsignedExpGolomb(); // seq_parameter_set_id
    if (hasChromaFormatFields(profile) && !skipH264ChromaFormatFields(reader))
        return std::nullopt;
    reader.unsignedExpGolomb(); // log2_max_frame_num_minus4
    if (!skipH264PictureOrderFields(reader))
        return std::nullopt;
    reader.unsignedExpGolomb(); // max_num_ref_frames
    reader.skip(1); // gaps_in_frame_num_value_allowed_flag
    // Both counts are stored minus one. They are widened to 64 bits because multiplying by 16 can
    // exceed 32.
    const qint64 widthInMacroblocks = qint64(reader.unsignedExpGolomb()) + 1;
    const qint64 heightInMapUnits = qint64(reader.unsignedExpGolomb()) + 1;
    const bool frameMacroblocksOnly = reader.flag();
    if (reader.exhausted())
        return std::nullopt;
    // Without the frame-only flag a map unit covers two macroblock rows. 120 macroblocks by 68
    // units with the flag set give 1920x1088, and so do 34 units with it clear.
    return checkedSize(widthInMacroblocks * 16, heightInMapUnits * 16 * (frameMacroblocksOnly ? 1 : 2));
}

void skipH265ProfileTierLevel(BitReader &reader, int maxSubLayersMinus1)
{
    constexpr int profileBits = 88;
    constexpr int levelBits = 8;
    reader.skip(profileBits + levelBits);
    // The flags of all sub-layers come before any of their data, so they are remembered here. The
    // count comes from three bits, at most 7, and stays inside the arrays.
    std::array<bool, 8> subLayerProfile{};
    std::array<bool, 8> subLayerLevel{};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        subLayerProfile[i] = reader.flag();
        subLayerLevel[i] = reader.flag();
    }
    // The flags are padded to eight layers: with two sub-layers, 4 bits are read and 12 skipped.
    // With none, there is no padding either.
    if (maxSubLayersMinus1 > 0)
        reader.skip(2 * (8 - maxSubLayersMinus1)); // reserved_zero_2bits
    for (int i = 0; i < maxSubLayersMinus1; ++i)
        reader.skip((subLayerProfile[i] ? profileBits : 0) + (subLayerLevel[i] ? levelBits : 0));
}

std::optional<QSize> h265CodedSize(const QByteArray &sps)
{
    // An H.265 NAL unit header takes two bytes, an H.264 one a single byte.
    BitReader reader(payloadOf(sps, 2));
    reader.skip(4); // sps_video_parameter_set_id
    const int maxSubLayersMinus1 = int(reader.bits(3));
    reader.skip(1); // sps_temporal_id_nesting_flag
    skipH265ProfileTierLevel(reader, maxSubLayersMinus1);
    reader.unsignedExpGolomb(); // sps_seq_parameter_set_id
    if (reader.unsignedExpGolomb() == 3) // chroma_format_idc
        reader.skip(1); // separate_colour_plane_flag
    // Stored directly in luma samples, so there is no block size to multiply by.
    const qint64 width = reader.unsignedExpGolomb();
    const qint64 height = reader.unsignedExpGolomb();
    if (reader.exhausted())
        return std::nullopt;
    return checkedSize(width, height);
}

} // namespace

std::optional<QSize> codedSizeOf(VideoCodec codec, const QByteArray &sps)
{
    return codec == VideoCodec::h264 ? h264CodedSize(sps) : h265CodedSize(sps);
}
