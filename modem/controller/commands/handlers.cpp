// Parameter lists.
#include "modem/controller/commands/handlers.h"

namespace k41::controller {

bool set_list(const AtParameter& parameter, OnRefusal policy, std::initializer_list<ListPlace> places) {
    const auto place_of = [&](const AtListItem& item) { return places.begin() + item.position - 1; };
    const auto refused = std::ranges::find_if(parameter.list, [&](const AtListItem& item) {
        return item.position > places.size() || !place_of(item)->accepts(item.value);
    });
    const bool accepted = refused == parameter.list.end();
    if (accepted || policy == OnRefusal::keep_earlier)
        for (const AtListItem& item : std::span(parameter.list.begin(), refused)) place_of(item)->store(item.value);
    return at_require(accepted);
}

}  // namespace k41::controller
