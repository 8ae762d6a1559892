/** One staff account as the staff list shows it (declared by the back end). */
export type { StaffUserRow } from "../../kit";
