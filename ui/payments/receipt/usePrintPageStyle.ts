import { useEffect } from "react";

/**
 * While its owner is shown, a style element marked `data-print-page` holding
 * `rule` sits at the end of the document head, after the interface's own
 * style sheets, so its page rule wins over theirs.
 */
export function usePrintPageStyle(rule: string) {
  useEffect(() => {
    const style = document.createElement("style");
    style.setAttribute("data-print-page", "");
    style.textContent = rule;
    document.head.appendChild(style);
    return () => style.remove();
  }, [rule]);
}
