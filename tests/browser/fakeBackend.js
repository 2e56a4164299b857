// An in-page stand-in for the local backend's two commands, installed before
// the page's script runs. Both windows share it through local storage, and
// each mutation announces "backend-changed" on the pages' event channel, as
// the native store does.
(() => {
  const KEY = "__vantly_fake_backend";
  const read = () => ({ snapshots: [], ...JSON.parse(localStorage.getItem(KEY) || '{"goals":{},"streaks":{},"settings":null}') });
  const write = (state) => localStorage.setItem(KEY, JSON.stringify(state));
  const channel = new BroadcastChannel("vantly-events");
  const changed = () => channel.postMessage({ event: "backend-changed", payload: {}, source: "backend" });
  const today = () => new Date().toISOString().slice(0, 10);

  const queries = {
    "goals.getGoals": (state) => Object.values(state.goals),
    "goals.getStreaks": (state) => Object.values(state.streaks),
    "settings.getSettings": (state) => state.settings,
    "history.getSnapshots": (state, { startupSlug, since, limit }) => {
      const rows = state.snapshots.filter((row) => row.startupSlug === startupSlug && row.recordedAt >= since);
      return rows.slice(limit ? -limit : 0).map(({ startupSlug: _, ...row }) => row);
    },
  };
  const mutations = {
    "goals.setGoal": (state, { startupSlug, targetMrr }) => {
      state.goals[startupSlug] = { startupSlug, targetMrr, achievedAt: null };
    },
    "goals.removeGoal": (state, { startupSlug }) => {
      delete state.goals[startupSlug];
    },
    "goals.markGoalAchieved": (state, { startupSlug }) => {
      if (state.goals[startupSlug]) state.goals[startupSlug].achievedAt = Date.now();
    },
    "goals.recordSnapshot": (state, { startupSlug, mrr, customers, last30d = null, totalRevenue = null, growth30d = null }) => {
      state.snapshots.push({ startupSlug, recordedAt: Date.now(), mrr, customers, last30d, totalRevenue, growth30d });
    },
    "goals.updateStreak": (state, { startupSlug, currentMrr }) => {
      const streak = state.streaks[startupSlug];
      if (!streak) {
        state.streaks[startupSlug] = { startupSlug, currentStreak: 1, longestStreak: 1, lastMrr: currentMrr, lastDirection: "flat", day: today() };
        return;
      }
      if (currentMrr !== streak.lastMrr) streak.lastDirection = currentMrr > streak.lastMrr ? "up" : "down";
      streak.lastMrr = currentMrr;
    },
    "settings.saveSettings": (state, args) => {
      state.settings = { ...args, hasStoredApiKey: false };
    },
    "settings.purgeStoredApiKey": () => {},
  };

  const hooks = (window.__vantlyTest ??= {});
  hooks.commands = {
    ...hooks.commands,
    backend_query: ({ name, args }) => queries[name](read(), args),
    backend_mutation: ({ name, args }) => {
      const state = read();
      mutations[name](state, args);
      write(state);
      changed();
      return null;
    },
  };
})();
