import { send } from "../kit/api";
import type { MemberInput, PackageInput } from "../kit/link";

/** The members area's commands: members, their cards and plans, and the packages. */
export const membersApi = {
  getMember: (id: string) => send("get_member", { id }),
  saveMember: (input: MemberInput) => send("save_member", { input }),
  setMemberStatus: (id: string, status: string) => send("set_member_status", { id, status }),
  setMemberPhoto: (id: string, photo: string | null) => send("set_member_photo", { id, photo }),
  reissueMemberCard: (id: string) => send("reissue_member_card", { id }),
  cancelSubscription: (id: string, reason: string) => send("cancel_subscription", { id, reason }),
  savePackage: (input: PackageInput) => send("save_package", { input }),
};
