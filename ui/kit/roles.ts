import type { Role } from "./types";

// Screens hide what a role may not do; the back end checks again.
export const allRoles: readonly Role[] = ["OWNER", "MANAGER", "FRONT_DESK", "TRAINER"];
export const deskRoles: readonly Role[] = ["OWNER", "MANAGER", "FRONT_DESK"];
export const managerRoles: readonly Role[] = ["OWNER", "MANAGER"];
export const ownerRoles: readonly Role[] = ["OWNER"];

export const isOwnerOrManager = (role: Role | string) => managerRoles.includes(role as Role);
export const isDeskStaff = (role: Role | string) => deskRoles.includes(role as Role);
