// ESLint for the page scripts that the build embeds (runtime/src/**/*.js): the recommended rules,
// which find faults (undefined names, unused variables, unreachable code, duplicate keys, …), not
// style. Paths are relative to the repository (scripts/lint-js runs ESLint there with --config).
// Each script is a classic script run in a page or an isolated world of one.
const js = require('@eslint/js');

const browser = {
  window: 'readonly',
  document: 'readonly',
  EventTarget: 'readonly',
  CustomEvent: 'readonly',
  Event: 'readonly',
  setTimeout: 'readonly',
  clearTimeout: 'readonly',
  queueMicrotask: 'readonly',
  console: 'readonly',
  location: 'readonly',
  HTMLAnchorElement: 'readonly',
  Element: 'readonly',
  Node: 'readonly',
  URL: 'readonly',
};

module.exports = [
  {
    files: ['runtime/src/**/*.js'],
    ...js.configs.recommended,
  },
  {
    files: ['runtime/src/**/*.js'],
    languageOptions: { ecmaVersion: 2020, sourceType: 'script', globals: browser },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-empty': ['error', { allowEmptyCatch: true }],
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
    },
  },
  {
    // Function bodies the native side runs with the engine's call-a-function API: a bare `return`
    // is their last statement.
    files: ['runtime/src/features/profile/gtk/storage_settle.js'],
    languageOptions: {
      parserOptions: { ecmaFeatures: { globalReturn: true } },
      globals: { navigator: 'readonly' },
    },
  },
];
