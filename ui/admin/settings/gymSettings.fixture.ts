import type { GymSettings } from "../../kit";

export const storedSettings = (over: Partial<GymSettings> = {}): GymSettings => ({
  gymName: "Iron Temple",
  ownerName: "Olu Owner",
  email: "desk@iron.lk",
  phone: "+94771234567",
  address: "12 Galle Road",
  currency: "LKR",
  branchName: "Main branch",
  timezone: "Asia/Colombo",
  gatewayPort: 3000,
  duplicateWindowMinutes: 2,
  allowManualCheckin: true,
  ...over,
});
