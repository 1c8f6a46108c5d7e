// An XID is a format octet and groups of parameters. A group has an identifier and a length; V.44's, which comes
// last, has no length. A parameter is an identifier, a length and a big-endian value.
#include "modem/controller/datapath/lapm/xid.h"

#include <bit>

#include "modem/common/bytes.h"

namespace k41::controller {
namespace {

using Octets = std::span<const u8>;

constexpr u8 general_purpose_format = 0x82;

enum Group : u8 { hdlc_group = 0x80, private_group = 0xF0, user_data = 0xFF };
enum HdlcParameter : u8 { functions = 3, n401_transmit = 5, n401_receive = 6, k_transmit = 7, k_receive = 8 };
enum V42bisParameter : u8 { v42bis_set = 0, v42bis_p0 = 1, v42bis_p1 = 2, v42bis_p2 = 3 };
// The names without a value count up from 0x40, so their order is the encoding on the line:
// capability is 0x41 and p3r is 0x48.
enum V44Parameter : u8 { v44_set = 0x40, capability, v44_p0, p1t, p1r, p2t, p2r, p3t, p3r };

constexpr u32 v42bis_name = 'V' << 16 | '4' << 8 | '2';
constexpr u32 v44_name = 'V' << 16 | '4' << 8 | '4';

// The first three octets of the optional functions.
constexpr u32 required_functions = 0x8A8900;
constexpr u32 srej_function = 0x040000;
constexpr u32 test_function = 0x002000;
constexpr u32 fcs32_function = 0x000003;

// What V.44 assumes of a parameter that is left out.
constexpr V44ParameterSet v44_implied{0, 0, 0, 1024, 1024, 255, 255, 3072, 3072};

// ---- Building.

void build_xid_parameter(LinePacket& out, u8 id, u32 value, u8 length) {
    // The value goes out from its highest octet: 1024 with length 2 is written as 0x04, 0x00. The
    // length must be enough for the value, as higher octets are left out without notice. With
    // length 0 only the identifier and the length are written.
    out.append(std::array{id, length});
    while (length-- > 0) out.append(static_cast<u8>(value >> 8 * length));
}

// The length counts the parameters alone, without the three octets of this header, and
// ProcessV42Frame reads it the same way.
void append_group(LinePacket& out, Group id, const LinePacket& parameters) {
    out.append(std::array{raw(id), high_byte(parameters.length), low_byte(parameters.length)});
    out.append(parameters.frame());
}

void append_hdlc_group(LinePacket& out, const LapmParameters& values) {
    LinePacket group;
    // No leading zero octets, and none at all for 0.
    const auto shortest = [&](u8 id, u32 value) {
        // 1024 has 11 significant bits and takes 2 octets, 15 takes one, and 0 takes none, which
        // Parameter::value() reads back as 0.
        build_xid_parameter(group, id, value, static_cast<u8>((std::bit_width(value) + 7) / 8));
    };
    const u32 optional = (values.srej ? srej_function : 0) | (values.test ? test_function : 0) |
                         (values.fcs32 != Fcs32::off ? fcs32_function : 0);
    build_xid_parameter(group, functions, required_functions | optional, 3);
    // Frame sizes are kept in octets but sent in bits, so 128 goes out as 1024. merge_hdlc_group
    // divides by 8 again.
    shortest(n401_transmit, 8 * values.n401_transmit);
    shortest(n401_receive, 8 * values.n401_receive);
    shortest(k_transmit, values.k_transmit);
    shortest(k_receive, values.k_receive);
    append_group(out, hdlc_group, group);
}

// P0 is written as it stands, so the caller must pass it in the originator's terms, whichever end
// is sending.
void append_v42bis_group(LinePacket& out, const V42bisParameters& values) {
    LinePacket group;
    build_xid_parameter(group, v42bis_set, v42bis_name, 3);
    build_xid_parameter(group, v42bis_p0, values.P0, 1);
    build_xid_parameter(group, v42bis_p1, values.P1, 2);
    build_xid_parameter(group, v42bis_p2, values.P2, 1);
    append_group(out, private_group, group);
}

void append_v44_subfield(LinePacket& out, const V44ParameterSet& values) {
    out.append(user_data);
    build_xid_parameter(out, v44_set, v44_name, 3);
    build_xid_parameter(out, capability, values.xid_capability, 1);
    // A capability other than 0 puts the values off to a later XID, so none are sent with it.
    if (values.xid_capability != 0) return;
    build_xid_parameter(out, v44_p0, values.P0, 1);
    build_xid_parameter(out, p1t, values.P1T, 2);
    build_xid_parameter(out, p1r, values.P1R, 2);
    build_xid_parameter(out, p2t, values.P2T, 1);
    build_xid_parameter(out, p2r, values.P2R, 1);
    build_xid_parameter(out, p3t, values.P3T, 2);
    build_xid_parameter(out, p3r, values.P3R, 2);
}

// ---- Parsing.

struct Parameter {
    u8 id = 0;
    Octets octets{};

    // Too great a number saturates.
    u32 value() const {
        u64 number = 0;
        // Limiting at each step keeps the shift within 64 bits however long the parameter is. The
        // octets 01 00 00 00 00 reach 0x100000000 at the fifth and become UINT32_MAX, where any
        // further octets leave it.
        for (u8 octet : octets) number = std::min<u64>(number << 8 | octet, UINT32_MAX);
        return static_cast<u32>(number);
    }
};

// Merges one received XID into neg_parms, using req_parms as this end's limits. ProcessV42Frame
// must run first, as it returns the part that ProcessUserDataSubfield reads. Results are written
// as they are found, so after a fault neg_parms may be partly updated, and sound() has to be
// consulted before it is used. HDLC values that the far end leaves out keep what neg_parms already
// held.
class XidParser {
public:
    XidParser(XidNegotiation& negotiation, bool command)
        : ours_(negotiation.req_parms),
          agreed_(negotiation.neg_parms),
          originator_(negotiation.originator),
          command_(command) {}

    bool sound() const { return sound_; }
    bool v44_received() const { return v44_received_; }
    bool v44_values_follow() const { return v44_values_follow_; }

    // Returns what follows the groups.
    Octets ProcessV42Frame(Octets rest) {
        // V.42bis stays off unless this XID brings a P0 of its own; a value from an earlier
        // exchange must not survive.
        agreed_.v42bis.P0 = 0;
        while (!rest.empty() && (rest[0] == hdlc_group || rest[0] == private_group)) {
            // The size is tested before 3 is subtracted, since the unsigned difference would wrap.
            // A group that runs past the end makes the XID unsound, and the empty result keeps
            // V.44 from being looked for in the remains.
            if (!require(rest.size() >= 3 && rest.size() - 3 >= load_be16(&rest[1]))) return {};
            const Octets group = rest.subspan(3, load_be16(&rest[1]));
            rest[0] == hdlc_group ? merge_hdlc_group(group) : merge_private_group(group);
            rest = rest.subspan(3 + group.size());
        }
        return rest;
    }

    // Having no length, the subfield runs to the next user_data octet or to the end. Parameter
    // sets with another name are skipped until V.44's is found; any other parameter before it
    // means that no V.44 was received.
    void ProcessUserDataSubfield(Octets rest) {
        if (rest.empty() || rest[0] != user_data) return;
        rest = rest.subspan(1);
        while (!v44_received_ && !rest.empty() && rest[0] == v44_set) v44_received_ = next(rest).value() == v44_name;
        if (!v44_received_) return;

        V44ParameterSet theirs = v44_implied;
        while (!rest.empty() && rest[0] != user_data) {
            // A parameter of length 0 leaves the implied value in place instead of being read as
            // 0.
            if (const Parameter parameter = next(rest); !parameter.octets.empty()) read_v44(parameter, theirs);
        }
        // When a command puts its values off there is nothing to merge yet, so the answer states
        // our own in full, with capability 0 to make append_v44_subfield write them. When a
        // response does so, the agreed V.44 set stays as process_xid cleared it.
        if (!v44_values_follow_) return merge_v44(theirs);
        if (!command_) return;
        agreed_.v44 = ours_.v44;
        agreed_.v44.xid_capability = 0;
    }

private:
    // One failure marks the XID unsound for good. The condition is handed back so that the caller
    // can also skip the step that depended on it.
    bool require(bool condition) {
        sound_ = sound_ && condition;
        return condition;
    }

    // Takes one parameter off the front: 05 02 04 00 gives identifier 5 with the value 1024. If
    // the parameter is cut short, the rest is emptied as well, which ends the callers' loops.
    Parameter next(Octets& rest) {
        if (!require(rest.size() >= 2 && rest.size() - 2 >= rest[1])) {
            rest = {};
            return {};
        }
        const Parameter parameter{rest[0], rest.subspan(2, rest[1])};
        rest = rest.subspan(2 + parameter.octets.size());
        return parameter;
    }

    // The lesser of the two ends' values, provided that theirs is acceptable at all.
    template <class Value>
    void merge(Value& agreed, Value ours, u32 theirs, u32 least, u32 most = UINT32_MAX) {
        // A value out of range leaves the agreed one untouched and makes the XID unsound.
        if (require(theirs >= least && theirs <= most)) agreed = static_cast<Value>(std::min<u32>(ours, theirs));
    }

    // Directions cross over, as what the far end transmits is what we receive. Its n401_transmit
    // of 512 bits is 64 octets, and against our 128 makes n401_receive 64. Less than 8 bits comes
    // to 0 octets and is refused. Unknown identifiers are ignored.
    void merge_hdlc_group(Octets group) {
        while (!group.empty()) {
            const Parameter parameter = next(group);
            const u32 value = parameter.value();
            switch (parameter.id) {
            case functions: merge_functions(parameter.octets); break;
            // A far end may take frames smaller than we would ask for, but not frames that carry nothing.
            case n401_transmit: merge(agreed_.n401_receive, ours_.n401_receive, value / 8, 1); break;
            case n401_receive: merge(agreed_.n401_transmit, ours_.n401_transmit, value / 8, 1); break;
            case k_transmit: merge(agreed_.k_receive, ours_.k_receive, value, 1); break;
            case k_receive: merge(agreed_.k_transmit, ours_.k_transmit, value, 1); break;
            }
        }
    }

    void merge_functions(Octets octets) {
        if (!require(octets.size() >= 3)) return;
        // Octets after the third are ignored, so that the masks line up however long the field is.
        const u32 theirs = Parameter{functions, octets.first(3)}.value();
        agreed_.srej = ours_.srej && (theirs & srej_function);
        agreed_.test = ours_.test && (theirs & test_function);
        // Both bits of the mask must be set; one alone counts as no 32-bit FCS. If we require it,
        // its absence makes the XID unsound.
        agreed_.fcs32 = (theirs & fcs32_function) == fcs32_function ? ours_.fcs32 : Fcs32::off;
        if (ours_.fcs32 == Fcs32::required) require(agreed_.fcs32 != Fcs32::off);
    }

    void merge_private_group(Octets group) {
        // A private group that opens with another name is passed over and does not make the XID
        // unsound.
        if (group.size() < 2 || group[0] != v42bis_set || next(group).value() != v42bis_name) return;
        const V42bisParameters& ours = ours_.v42bis;
        V42bisParameters& agreed = agreed_.v42bis;
        while (!group.empty()) {
            const Parameter parameter = next(group);
            const u32 value = parameter.value();
            if (parameter.octets.empty()) continue;
            switch (parameter.id) {
            // On the line P0 is in the originator's terms, so an answerer turns its own round
            // before comparing. The agreed P0 stays in those terms until compression() converts
            // it.
            case v42bis_p0: agreed.P0 = (originator_ ? ours.P0 : swap_directions(ours.P0)) & value; break;
            case v42bis_p1: merge(agreed.P1, ours.P1, value, v42bis_min_codewords); break;
            case v42bis_p2: merge(agreed.P2, ours.P2, value, v42bis_min_string, v42bis_max_string); break;
            }
        }
    }

    void read_v44(const Parameter& parameter, V44ParameterSet& theirs) {
        const u32 value = parameter.value();
        const auto read = [&]<class Value>(Value& field, bool valid) {
            if (require(valid)) field = static_cast<Value>(value);
        };
        switch (parameter.id) {
        // Only the low bit is looked at.
        case capability:
            // A response may put its values off only if our command did.
            v44_values_follow_ = (value & 1) && require(command_ || ours_.v44.xid_capability != 0);
            break;
        case v44_p0: theirs.P0 = value & compress_both; break;
        case p1t: read(theirs.P1T, IsTotalCodewordsValid(value)); break;
        case p1r: read(theirs.P1R, IsTotalCodewordsValid(value)); break;
        case p2t: read(theirs.P2T, IsMaxStringLengthValid(value)); break;
        case p2r: read(theirs.P2R, IsMaxStringLengthValid(value)); break;
        case p3t: read(theirs.P3T, IsMaxCharactersInHistoryValid(value)); break;
        case p3r: read(theirs.P3R, IsMaxCharactersInHistoryValid(value)); break;
        // Unlike in the other groups, an unknown parameter with a value is a fault here, and so is
        // a second parameter set identifier.
        default: require(false);
        }
    }

    // Each end states V.44 values in its own terms, so theirs are crossed over whoever is the
    // originator. Our P1T of 2048 against their P1R of 1024 gives a P1T of 1024, and the far end
    // arrives at the same figure for its P1R.
    void merge_v44(const V44ParameterSet& theirs) {
        const V44ParameterSet& ours = ours_.v44;
        agreed_.v44 = {.P0 = static_cast<u8>(ours.P0 & swap_directions(theirs.P0)),
                       .P1T = std::min(ours.P1T, theirs.P1R),
                       .P1R = std::min(ours.P1R, theirs.P1T),
                       .P2T = std::min(ours.P2T, theirs.P2R),
                       .P2R = std::min(ours.P2R, theirs.P2T),
                       .P3T = std::min(ours.P3T, theirs.P3R),
                       .P3R = std::min(ours.P3R, theirs.P3T)};
    }

    const LapmParameters& ours_;
    LapmParameters& agreed_;
    const bool originator_;
    const bool command_;
    bool sound_ = true;
    bool v44_received_ = false;
    bool v44_values_follow_ = false;
};

}  // namespace

// False only when a leading group is cut short; information without such a group passes. A group
// length of 20 needs at least 24 octets.
bool xid_first_group_fits(std::span<const u8> information) {
    constexpr std::size_t group_header = 4;  // the format, the group's identifier and its length
    if (information.size() < 2 || (information[1] != hdlc_group && information[1] != private_group)) return true;
    return information.size() >= group_header && information.size() - group_header >= load_be16(&information[2]);
}

// Offers both compressions, V.44 only if we want it in some direction, and leaves the choice to
// the far end.
LinePacket XidNegotiation::build_xid_command() const {
    LinePacket out;
    out.append(general_purpose_format);
    append_hdlc_group(out, req_parms);
    V42bisParameters v42bis = req_parms.v42bis;
    if (!originator) v42bis.P0 = swap_directions(v42bis.P0);
    append_v42bis_group(out, v42bis);
    if (req_parms.v44.P0 != 0) append_v44_subfield(out, req_parms.v44);
    return out;
}

// Needs process_xid to have run on the command, as it sends what was agreed and just the one
// compression chosen. The V.42bis P0 is already in the originator's terms and must not be swapped
// again.
LinePacket XidNegotiation::build_xid_response() const {
    LinePacket out;
    out.append(general_purpose_format);
    append_hdlc_group(out, neg_parms);
    if (v44_chosen) {
        append_v44_subfield(out, neg_parms.v44);
    } else {
        append_v42bis_group(out, neg_parms.v42bis);
    }
    return out;
}

LinePacket XidNegotiation::build_second_xid() const {
    LinePacket out;
    out.append(general_purpose_format);
    append_v44_subfield(out, neg_parms.v44);
    return out;
}

bool XidNegotiation::process_xid(std::span<const u8> information, bool command) {
    // V.44 results of an earlier exchange must not outlast this one. Information that is empty or
    // in another format merges nothing and still counts as sound.
    neg_parms.v44 = {};
    XidParser parser(*this, command);
    if (!information.empty() && information[0] == general_purpose_format) {
        parser.ProcessUserDataSubfield(parser.ProcessV42Frame(information.subspan(1)));
    }

    // V.44 is preferred; whoever answers chooses. An answerer that offers V.44 chooses it when the caller does, even
    // if they agree on no direction, and the caller follows a V.44 answer.
    v44_chosen = parser.v44_received() && (originator || req_parms.v44.P0 != 0);
    v44_put_off = parser.v44_values_follow();
    // The two compressions exclude each other, so V.42bis goes off even if V.44 was agreed for no
    // direction.
    if (v44_chosen) neg_parms.v42bis.P0 = 0;
    return parser.sound();
}

// Gives both sets in this end's own terms. Only the V.42bis P0 needs turning round, and only for
// the answerer, since merge_v44 already stored V.44's that way.
AgreedCompression XidNegotiation::compression() const {
    AgreedCompression agreed{.v42bis = neg_parms.v42bis, .v44 = neg_parms.v44};
    if (!originator) agreed.v42bis.P0 = swap_directions(agreed.v42bis.P0);
    return agreed;
}

}  // namespace k41::controller
