import { Component, type ErrorInfo, type ReactNode } from "react";
import { errorText } from "../kit/errorText";
import { ErrorPage } from "./ErrorPage";

interface Props {
  /** A new key (the route) clears a caught failure. */
  resetKey: string;
  onHome: () => void;
  children: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

/** Keeps a screen that fails to render from taking the workspace down with it. */
export class PageErrorBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Page failed to render", error, info.componentStack);
  }

  componentDidUpdate(previous: Props) {
    if (previous.resetKey !== this.props.resetKey && this.state.failed) this.clear();
  }

  clear = () => this.setState({ error: null, failed: false });

  render() {
    if (!this.state.failed) return this.props.children;
    return <ErrorPage detail={errorText(this.state.error)} onRetry={this.clear} onHome={this.props.onHome} />;
  }
}
