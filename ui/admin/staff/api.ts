import { send } from "../../kit/api";
import type { UserInput, UserUpdate } from "../../kit/link";

/** The staff area's commands. */
export const staffApi = {
  createUser: (input: UserInput) => send("create_user", { input }),
  updateUser: (input: UserUpdate) => send("update_user", { input }),
};
