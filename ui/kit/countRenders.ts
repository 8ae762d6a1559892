/**
 * For tests: the module `actual` with its component `name` calling `counted`
 * at every render; it draws as ever. Use it from a vi.mock factory.
 */
export function countRenders<M extends object>(actual: M, name: keyof M, counted: () => void): M {
  const component = actual[name] as (props: unknown) => unknown;
  return {
    ...actual,
    [name]: (props: unknown) => {
      counted();
      return component(props);
    },
  };
}
