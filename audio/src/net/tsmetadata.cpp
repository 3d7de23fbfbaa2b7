#include "net/tsmetadata.h"

#include "core/id3v2.h"

#include <algorithm>
#include <cstring>

namespace vbass {
namespace {

constexpr unsigned char kSync = 0x47;
constexpr unsigned kPatPid = 0;
constexpr unsigned kNoPid = 0x2000;  // above every 13-bit PID
constexpr size_t kMaxSectionLength = 1021;
constexpr unsigned char kMetadataStreamType = 0x15;  // metadata carried in PES packets
constexpr unsigned char kPrivateStreamType = 0x06;

struct Packet {
    unsigned pid = kNoPid;
    bool unitStart = false;
    const unsigned char* payload = nullptr;
    size_t size = 0;
};

// The packet at `p` (kTsPacketBytes long); false when it is torn or marked damaged.
bool readPacket(const unsigned char* p, Packet* out)
{
    if (p[0] != kSync || (p[1] & 0x80))
        return false;
    out->unitStart = (p[1] & 0x40) != 0;
    out->pid = unsigned(bigEndian(p + 1, 2) & 0x1fff);
    const unsigned control = (p[3] >> 4) & 3;
    size_t at = 4;
    if (control & 2)
        at += 1 + size_t(p[4]);
    if (!(control & 1) || at >= kTsPacketBytes) {
        out->payload = nullptr;
        out->size = 0;
    } else {
        out->payload = p + at;
        out->size = kTsPacketBytes - at;
    }
    return true;
}

// A table section gathered across the packets of its PID; whole once it holds its length.
class Section {
public:
    void add(const Packet& packet)
    {
        if (packet.size == 0)
            return;
        if (packet.unitStart) {
            const size_t pointer = packet.payload[0];
            started_ = 1 + pointer < packet.size;
            bytes_.clear();
            if (started_)
                bytes_.append(reinterpret_cast<const char*>(packet.payload) + 1 + pointer,
                              packet.size - 1 - pointer);
        } else if (started_ && !whole()) {
            bytes_.append(reinterpret_cast<const char*>(packet.payload), packet.size);
        }
    }
    size_t length() const { return bytes_.size() < 3 ? 0 : bigEndian(data() + 1, 2) & 0x0fff; }
    bool whole() const
    {
        return started_ && bytes_.size() >= 3 && length() <= kMaxSectionLength && length() >= 9
               && bytes_.size() >= 3 + length();
    }
    unsigned tableId() const { return data()[0]; }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
    // Past the header (8 bytes) up to the CRC.
    size_t bodyEnd() const { return 3 + length() - 4; }

private:
    std::string bytes_;
    bool started_ = false;
};

// The first program's map PID in a program association section.
unsigned programMapPid(const Section& pat)
{
    if (pat.tableId() != 0x00)
        return kNoPid;
    for (size_t at = 8; at + 4 <= pat.bodyEnd(); at += 4) {
        if (bigEndian(pat.data() + at, 2) != 0)  // program 0 is the network PID
            return unsigned(bigEndian(pat.data() + at + 2, 2) & 0x1fff);
    }
    return kNoPid;
}

bool namesId3(const unsigned char* descriptors, size_t size)
{
    static const unsigned char kId3[] = {'I', 'D', '3', ' '};
    for (size_t at = 0; at + 4 <= size; ++at) {
        if (std::memcmp(descriptors + at, kId3, 4) == 0)
            return true;
    }
    return false;
}

// The PID of the program's metadata stream in a program map section.
unsigned metadataPid(const Section& pmt)
{
    if (pmt.tableId() != 0x02 || pmt.bodyEnd() < 12)
        return kNoPid;
    const size_t end = pmt.bodyEnd();
    size_t at = 12 + (bigEndian(pmt.data() + 10, 2) & 0x0fff);
    while (at + 5 <= end) {
        const unsigned char type = pmt.data()[at];
        const unsigned pid = unsigned(bigEndian(pmt.data() + at + 1, 2) & 0x1fff);
        const size_t infoLength = bigEndian(pmt.data() + at + 3, 2) & 0x0fff;
        const size_t infoEnd = std::min(end, at + 5 + infoLength);
        if (type == kMetadataStreamType
            || (type == kPrivateStreamType && namesId3(pmt.data() + at + 5, infoEnd - (at + 5))))
            return pid;
        at += 5 + infoLength;
    }
    return kNoPid;
}

// Whether the PES packet gathered so far is whole: as long as its length says, or, for a packet of
// unstated length, once the next one starts.
bool wholePes(const std::string& pes, bool nextStarted)
{
    if (pes.size() < 6)
        return false;
    const size_t length = bigEndian(reinterpret_cast<const unsigned char*>(pes.data()) + 4, 2);
    return length == 0 ? nextStarted : pes.size() >= 6 + length;
}

// The payload of a whole PES packet, or empty when `pes` is not one.
std::string pesPayload(const std::string& pes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pes.data());
    if (pes.size() < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1)
        return std::string();
    const size_t length = bigEndian(p + 4, 2);
    const size_t end = length == 0 ? pes.size() : 6 + length;
    const size_t start = 9 + size_t(p[8]);
    return start < end ? pes.substr(start, end - start) : std::string();
}

} // namespace

bool looksLikeTransportStream(const unsigned char* data, size_t size)
{
    return size >= kTsPacketBytes && data[0] == kSync
           && (size < 2 * kTsPacketBytes || data[kTsPacketBytes] == kSync);
}

std::string firstTimedMetadata(const unsigned char* data, size_t size)
{
    if (!looksLikeTransportStream(data, size))
        return std::string();
    Section pat, pmt;
    unsigned pmtPid = kNoPid, metaPid = kNoPid;
    std::string pes;
    bool gathering = false;
    for (size_t at = 0; at + kTsPacketBytes <= size;) {
        Packet packet;
        const size_t next = at + kTsPacketBytes;
        const bool followed = next == size || (next < size && data[next] == kSync);
        if (!followed || !readPacket(data + at, &packet)) {
            // Lost sync: look for the next packet start rather than give the segment up; a sync
            // byte counts only where the next packet starts one packet later.
            ++at;
            continue;
        }
        at += kTsPacketBytes;
        if (packet.pid == kPatPid) {
            pat.add(packet);
            if (pat.whole())
                pmtPid = programMapPid(pat);
        } else if (packet.pid == pmtPid) {
            pmt.add(packet);
            if (pmt.whole())
                metaPid = metadataPid(pmt);
        } else if (packet.pid == metaPid && packet.size > 0) {
            if (packet.unitStart) {
                if (gathering && wholePes(pes, true))
                    return pesPayload(pes);
                // A packet cut short by the next one is lost; the next may still be whole.
                gathering = true;
                pes.clear();
            }
            if (gathering) {
                pes.append(reinterpret_cast<const char*>(packet.payload), packet.size);
                if (wholePes(pes, false))
                    return pesPayload(pes);
            }
        }
    }
    // The segment's end closes a packet of unstated length; one of stated length is torn.
    return gathering && wholePes(pes, true) ? pesPayload(pes) : std::string();
}

} // namespace vbass
