// The screens before the workspace: the first setup and the daily sign-in.
export { SetupWizard } from "./SetupWizard";
export { SignInScreen } from "./SignInScreen";
