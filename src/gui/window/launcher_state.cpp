/*
 * Implements the launcher's transitions and tick decisions on plain flags and millisecond stamps
 * the caller supplies. show and begin_hide stamp show_tick_ and hide_tick_, and the grace, retry
 * and animation timings are measured from them. tick reads those stamps and its own poll, check
 * and reload stamps, updates only that bookkeeping and the caret phase, and returns what to do as
 * flags. Every duration goes through since, so a clock earlier than a stored stamp counts as no
 * time passed.
 */
#include "gui/window/launcher_state.h"

namespace nimbalo::gui {

namespace {
// Example: since(100, 250) is 0 rather than a wrapped unsigned difference.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }
}  // namespace

LauncherState::Toggle LauncherState::toggle() const {
    if (hiding_) return Toggle::Ignore;
    return visible_ ? Toggle::BeginHide : Toggle::Show;
}

void LauncherState::show(uint64_t now) {
    // The caret starts on so the first frame shows it. The retry count restarts, so each show gets
    // its own four foreground attempts.
    visible_ = focused_ = show_animating_ = caret_on_ = true;
    hiding_ = false;
    foreground_retries_ = 0;
    view_ = View::Search;
    show_tick_ = now;
}

bool LauncherState::begin_hide(uint64_t now) {
    if (!visible_ || hiding_) return false;
    hide_tick_ = now;
    hiding_ = true;
    focused_ = false;
    return true;
}

void LauncherState::hidden() { visible_ = active_flag_ = show_animating_ = hiding_ = false; }

void LauncherState::show_animation_done() { show_animating_ = false; }

void LauncherState::activated() { focused_ = active_flag_ = caret_on_ = true; }

bool LauncherState::deactivated(uint64_t now) {
    // Example: deactivated 500 ms after show_tick_ is under the 701 ms grace, so the flag is
    // cleared and the panel stays. At 800 ms, with the flag set and no menu, it returns true and
    // leaves the flag as it is.
    if (active_flag_ && !menu_open_ && since(now, show_tick_) >= kFocusLossGraceMs) return true;
    active_flag_ = false;
    return false;
}

void LauncherState::focus_lost() { focused_ = false; }

void LauncherState::foreground_attempted(bool active) { active_flag_ = active; }

bool LauncherState::menu_opened() {
    menu_open_ = true;
    // Only a hide in progress is called off; hide_tick_ keeps its old value.
    if (!hiding_) return false;
    hiding_ = false;
    return true;
}

void LauncherState::menu_closed() { menu_open_ = false; }

void LauncherState::open_settings(uint64_t now) {
    view_ = View::Settings;
    settings_opened_tick_ = now;
}

void LauncherState::back_to_search() { view_ = View::Search; }

void LauncherState::update_announced() {
    update_failed_ = false;
    view_ = View::Update;
}

void LauncherState::update_failed() { update_failed_ = true; }

bool LauncherState::foreground_retry_due(uint64_t now) {
    // Example: a tick 900 ms after show exceeds the 899 ms window and returns false, even with
    // retries left.
    if (foreground_retries_ >= kForegroundRetries || active_flag_ || since(now, show_tick_) > kForegroundRetryWindowMs)
        return false;
    ++foreground_retries_;
    return true;
}

bool LauncherState::update_check_due(uint64_t now) {
    if (view_ == View::Update || update_failed_) return false;
    // The gap must be strictly greater than the minimum. With last_update_check_tick_ starting at
    // 0, the first check needs a clock above 299999.
    if (since(now, last_update_check_tick_) <= kUpdateCheckMinGapMs) return false;
    last_update_check_tick_ = now;
    return true;
}

LauncherState::Tick LauncherState::tick(uint64_t now, bool rebuilding) {
    Tick t;
    // This comes before the hiding return, so the leftover is removed even while a hide animation
    // runs.
    if (!leftover_removed_ && since(now, start_tick_) > kLeftoverRetryMs) {
        leftover_removed_ = true;
        t.remove_leftover = true;
    }
    if (hiding_) {
        t.advance_hide = true;
        return t;
    }
    if (!visible_) return t;
    if (show_animating_) t.repaint = true;
    t.retry_foreground = foreground_retry_due(now);
    // The phase comes from the absolute clock. Example: now 1000 gives 1000/540 = 1, odd, so the
    // caret is off; now 1100 gives 2, even, so it is on.
    const bool caret = (now / kCaretHalfPeriodMs) % 2 == 0;
    if (caret != caret_on_) {
        caret_on_ = caret;
        if (focused_) t.repaint = true;
    }
    if (view_ != View::Update) {
        // The half-hour gap gates the call, and update_check_due adds the failed-update rule and
        // records the check.
        if (since(now, last_update_check_tick_) > kUpdateCheckWhileShownMs) t.check_update = update_check_due(now);
        if (view_ == View::Settings && since(now, settings_opened_tick_) > kSettingsReloadMs) {
            settings_opened_tick_ = now;
            t.reload_settings = t.repaint = true;
        }
    }
    // The status poll also runs on the Update view, which skips the block above.
    if (since(now, last_status_poll_tick_) > kStatusPollMs) {
        last_status_poll_tick_ = now;
        t.refresh_status = true;
    }
    if (rebuilding) t.repaint = true;
    return t;
}

}  // namespace nimbalo::gui
