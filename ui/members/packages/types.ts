/** One package as `list_packages` gives it (declared by the back end). */
export type { PackageRow } from "../../kit";

/** What `save_package` takes: no id for a new package, and `isActive` only when editing. */
export interface PackageValues {
  id?: string;
  name: string;
  description?: string;
  price: number;
  durationValue: number;
  durationUnit: string;
  isActive?: boolean;
}
