import { api } from "./api";
import { sharedLoad } from "./sharedLoad";

/** The day's summary, shown by the overview and the notifications strip alike. */
export const dashboardSummary = sharedLoad(() => api.dashboard());

/** The gateway's state, asked by the notifications strip and the sidebar's warning alike. */
export const gatewayOverview = sharedLoad(() => api.gatewayOverview());
