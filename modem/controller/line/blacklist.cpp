#include "modem/controller/line/blacklist.h"

#include <algorithm>
#include <utility>

#include "modem/controller/at/text.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/line_services.h"
#include "modem/services/wrappers.h"
#include "platform/time.h"

namespace k41::controller {
namespace {

// A moment on both clocks: the line services' stands still while the port is closed, the system's does not.
struct Moment {
    u64 clock_ms;
    platform::Jiffies jiffies;
};

struct Backup {
    u8 country_record;
    Blacklist state;
    Moment seen;
};

Blacklist blacklist;
std::optional<Backup> BLKSTORAGE;
std::optional<Moment> last_event;  // while the port was last open

// The last entry in use holds for all later attempts.
u8 limited(int index, int count) { return std::clamp(index, 0, std::clamp(count, 1, 16) - 1); }

Moment now() { return {sys_clock_ms(), platform::jiffies()}; }

// The port may have been closed since the blacklist last saw the time: what the system's clock has counted beyond the
// line services' is brought into every wait, less what the two clocks' steps may hide, so that none is cut short.
void restore(Backup& backup) {
    constexpr u64 rounding_ms = 20;
    const Moment restored = now();
    const u64 passed_ms = u64{restored.jiffies - backup.seen.jiffies} * 1000 / platform::jiffies_per_second;
    const u64 counted_ms = restored.clock_ms - backup.seen.clock_ms;
    if (passed_ms > counted_ms + rounding_ms) backup.state.let_time_pass(passed_ms - counted_ms - rounding_ms);
    if (!backup.state.bars_any()) KdPrintf("BLK_restore_black_list(): empty\n");
    blacklist = backup.state;
}

}  // namespace

BlacklistVerdict Blacklist::check(std::string_view dial_string, u64 now_ms) {
    expire_cells(now_ms);
    pending_ = {};
    for (char c : dial_string) {
        if (!is_digit(c)) continue;
        if (pending_.length == pending_.digits.size()) return BlacklistVerdict::blacklisted;
        pending_.digits[pending_.length++] = c;
    }
    if (now_ms < pause_until_ms_) return BlacklistVerdict::delayed;
    if (pending_.length == 0) {
        last_failed_ = {};
        return BlacklistVerdict::allowed;
    }
    if (now_ms < delay_until_ms_ && pending_ == last_failed_) return BlacklistVerdict::delayed;
    if (const Cell* cell = cell_of(pending_))
        return cell->barred ? BlacklistVerdict::blacklisted : BlacklistVerdict::allowed;

    // A call whose failure could not be remembered has to wait.
    return cell_of({}) ? BlacklistVerdict::allowed : BlacklistVerdict::delayed;
}

void Blacklist::attempt_failed(const BlacklistRules& rules, u64 now_ms) {
    expire_cells(now_ms);
    delay_until_ms_ = pause_until_ms_ = 0;
    if (pending_.length != 0) {
        Cell* cell = cell_of(pending_);
        if (!cell) {
            if (cell = cell_of({}); !cell) return;
            cell->number = pending_;
            if (!(rules.flags & rules.listed_for_ever) && rules.listing_time_s != 0)
                cell->listed_until_ms = now_ms + rules.listing_time_s * 1000;
        }
        enter_failure(*cell, rules, now_ms);
    }
    start_pause(rules, now_ms);
    ++pause_index_;
    last_failed_ = std::exchange(pending_, {});
}

void Blacklist::attempt_succeeded() {
    if (Cell* cell = cell_of(pending_); cell && !cell->barred) *cell = {};
    pending_ = last_failed_ = {};
    delay_until_ms_ = pause_until_ms_ = pause_index_ = 0;
}

void Blacklist::let_time_pass(u64 ms) {
    const auto bring_forward = [ms](u64& deadline_ms) { deadline_ms -= std::min(deadline_ms, ms); };
    bring_forward(delay_until_ms_);
    bring_forward(pause_until_ms_);
    for (Cell& cell : cells_)
        if (cell.listed_until_ms) bring_forward(*cell.listed_until_ms);
}

void Blacklist::call_ended(const BlacklistRules& rules, u64 now_ms) {
    if (last_failed_.length == 0 && now_ms >= std::max(delay_until_ms_, pause_until_ms_)) start_pause(rules, now_ms);
}

Blacklist::Cell* Blacklist::cell_of(const Number& number) {
    const auto found = std::ranges::find(cells_, number, &Cell::number);
    return found == cells_.end() ? nullptr : &*found;
}

void Blacklist::expire_cells(u64 now_ms) {
    for (Cell& cell : cells_)
        if (cell.listed_until_ms && now_ms >= *cell.listed_until_ms) cell = {};
}

void Blacklist::enter_failure(Cell& cell, const BlacklistRules& rules, u64 now_ms) {
    const bool stays_listed = rules.flags & rules.listed_for_ever || cell.listed_until_ms;
    if (cell.failures + 1 >= rules.delay_count && stays_listed && !(rules.flags & rules.never_blacklist)) {
        cell.barred = true;
        return;
    }
    ++cell.failures;
    cell.delay_index = limited(cell.number == last_failed_ ? cell.delay_index + 1 : 0, rules.delay_count);
    const u16 delay_s = rules.same_number_delays_s[cell.delay_index];
    delay_until_ms_ = now_ms + delay_s * 1000;
    if (delay_s == 0) cell = {};
}

void Blacklist::start_pause(const BlacklistRules& rules, u64 now_ms) {
    pause_index_ = limited(last_failed_.length == 0 ? 0 : pause_index_, rules.pause_count);
    pause_until_ms_ = now_ms + rules.pauses_s[pause_index_] * 1000;
}

void BLK_shell(const SysEvent& event) {
    const Moment seen = std::exchange(last_event, now()).value_or(now());
    switch (event.request<BlkRequest>()) {
    case BlkRequest::reset: blacklist = {}; break;
    case BlkRequest::check:
        sys_post(AcuReport::blacklist_verdict, blacklist.check(event.get<std::string_view>(), sys_clock_ms()));
        break;
    case BlkRequest::cancel_last: blacklist.attempt_succeeded(); break;
    case BlkRequest::insert_last: blacklist.attempt_failed(wwh.blacklist, sys_clock_ms()); break;
    case BlkRequest::pause_after_success: blacklist.call_ended(wwh.blacklist, sys_clock_ms()); break;
    case BlkRequest::back_up: BLKSTORAGE = {CurrentCountry.record, blacklist, seen}; break;
    case BlkRequest::restore:
        if (BLKSTORAGE && BLKSTORAGE->country_record == CurrentCountry.record) restore(*BLKSTORAGE);
        BLKSTORAGE.reset();
        break;
    }
}

bool sys_blk_check_number(std::string_view dial_string) { return sys_post(BlkRequest::check, dial_string); }
void sys_blk_activate_last_entry() { sys_post(BlkRequest::insert_last); }
void sys_blk_cancel_last_entry() { sys_post(BlkRequest::cancel_last); }
void sys_blk_pause_after_success() { sys_post(BlkRequest::pause_after_success); }
void clear_blacklisting() { sys_post(BlkRequest::reset); }

void sys_blk_count_failure(CallFailure failure) {
    if (wwh.flags.blacklisting && wwh.blacklist.counts(failure)) sys_blk_activate_last_entry();
}

// Delivered at once rather than queued: the queue may still hold events meant for the controller that is restarting.
void sys_store_blklst_state_in_global_memory() { BLK_shell(make_sys_event(BlkRequest::back_up)); }

void sys_restore_blklst_state_from_global_memory() {
    sys_post(BlkRequest::restore);
    sys_background_task();
}

}  // namespace k41::controller
